/** The shortcut modifier: Meta where the web view's platform names a Mac, else Ctrl. */
export function isCommandKey(event: { metaKey: boolean; ctrlKey: boolean }, platform = navigatorPlatform()): boolean {
  return platform.toLowerCase().includes('mac') ? event.metaKey : event.ctrlKey;
}

function navigatorPlatform(): string {
  return typeof navigator === 'undefined' ? '' : navigator.platform ?? '';
}
