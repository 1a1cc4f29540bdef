/**
 * The platform's command key, in one place: Meta on a Mac (the web view's
 * platform text, lower-cased, contains "mac"), Ctrl elsewhere; and the key
 * names the platform shows in hints ("⌘K" on a Mac, "Ctrl+K" elsewhere).
 */

function navigatorPlatform(): string {
  return typeof navigator === 'undefined' ? '' : (navigator.platform ?? '');
}

export function isMacPlatform(platform = navigatorPlatform()): boolean {
  return platform.toLowerCase().includes('mac');
}

/** Whether the event holds the command key (Meta on a Mac, else Ctrl). */
export function isCommandKey(event: { metaKey: boolean; ctrlKey: boolean }, platform = navigatorPlatform()): boolean {
  return isMacPlatform(platform) ? event.metaKey : event.ctrlKey;
}

/** A shortcut as the platform writes it: shortcutText("K") is "⌘K" on a Mac, "Ctrl+K" elsewhere. */
export function shortcutText(key: string, options: { shift?: boolean } = {}, platform = navigatorPlatform()): string {
  if (isMacPlatform(platform)) return `${options.shift ? '⇧' : ''}⌘${key}`;
  return `Ctrl+${options.shift ? 'Shift+' : ''}${key}`;
}
