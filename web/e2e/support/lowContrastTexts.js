// A function expression, run in the page by the browser tests and the
// application tests: every visible text (and empty input's placeholder) whose
// contrast with what lies under it is below the minimum, as
// "<text>: <ratio> (<colour> on <background>)". Backgrounds are composited
// from the page's root down; disabled controls are left out (they need not
// be readable).
(function lowContrastTexts(minimum = 4.5) {
  const parse = (text) => {
    const m = /rgba?\(([^)]+)\)/.exec(text || '');
    if (!m) return null;
    const p = m[1].split(/[\s,/]+/).filter(Boolean).map(Number);
    return { r: p[0], g: p[1], b: p[2], a: p.length > 3 ? p[3] : 1 };
  };
  const over = (top, under) => ({
    r: top.r * top.a + under.r * (1 - top.a),
    g: top.g * top.a + under.g * (1 - top.a),
    b: top.b * top.a + under.b * (1 - top.a),
    a: 1,
  });
  const luminance = ({ r, g, b }) => {
    const f = (c) => ((c /= 255) <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);
    return 0.2126 * f(r) + 0.7152 * f(g) + 0.0722 * f(b);
  };
  const ratio = (a, b) => {
    const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
    return (hi + 0.05) / (lo + 0.05);
  };
  const css = (c) => `rgb(${Math.round(c.r)}, ${Math.round(c.g)}, ${Math.round(c.b)})`;
  const chainOf = (el) => {
    const chain = [];
    for (let e = el; e; e = e.parentElement) chain.unshift(e);
    return chain;
  };
  const disabled = (el) =>
    chainOf(el).some(
      (e) => e.disabled === true || e.getAttribute('aria-disabled') === 'true' || Number(getComputedStyle(e).opacity) < 1,
    );
  // A gradient counts as its first colour stop: close enough for the dark
  // start-up overlay, which has no background colour of its own.
  const fillOf = (style) => {
    const c = parse(style.backgroundColor);
    if (c && c.a > 0) return c;
    return style.backgroundImage.includes('gradient(') ? parse(style.backgroundImage) : null;
  };
  const backgroundOf = (el) =>
    chainOf(el).reduce((bg, e) => {
      const c = fillOf(getComputedStyle(e));
      return c && c.a > 0 ? over(c, bg) : bg;
    }, { r: 255, g: 255, b: 255, a: 1 });
  const visible = (el) => {
    const style = getComputedStyle(el);
    return style.visibility !== 'hidden' && style.display !== 'none' && el.getClientRects().length > 0;
  };
  const problems = [];
  const check = (el, text, colour) => {
    if (!visible(el) || disabled(el)) return;
    const bg = backgroundOf(el);
    const fg = over(colour, bg);
    const r = ratio(fg, bg);
    if (r < minimum) problems.push(`${text.trim().slice(0, 60)}: ${r.toFixed(2)} (${css(fg)} on ${css(bg)})`);
  };
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const el = node.parentElement;
    if (!el || !node.textContent.trim() || ['SCRIPT', 'STYLE', 'NOSCRIPT'].includes(el.tagName)) continue;
    check(el, node.textContent, parse(getComputedStyle(el).color));
  }
  for (const input of document.querySelectorAll('input[placeholder]')) {
    if (input.value !== '') continue;
    const colour = parse(getComputedStyle(input, '::placeholder').color);
    if (colour) check(input, `placeholder "${input.placeholder}"`, colour);
  }
  return problems;
})
