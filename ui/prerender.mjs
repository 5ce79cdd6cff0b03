// Puts the markup of the app's first render into the built index.html, so the window paints the
// first screen once the page and its style sheet are in, before the script has run. The script's
// createRoot replaces this copy with the live one in its first commit. The copy is inert: a click
// on it before then does nothing, as on the blank window it stands for.
import { readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'vite';

const INDEX = new URL('./dist/index.html', import.meta.url);
const ROOT = '<div id="root"></div>';
const STYLE_SHEET = /\n\s*(<link rel="stylesheet"[^>]*>)/;
const MODULE_SCRIPT = '<script type="module"';

// The first render reads only the theme (from the html element, set by the page's inline script
// before the body) and the shell's window label; the rest of the browser is not touched until the
// effects run, which a static render never does.
let theme = 'light';
globalThis.window = {};
globalThis.document = { documentElement: { getAttribute: (name) => (name === 'data-theme' ? theme : null) } };

const server = await createServer({ configFile: new URL('./vite.config.ts', import.meta.url).pathname, server: { middlewareMode: true, ws: false }, appType: 'custom', logLevel: 'error' });
try {
  const { createElement } = await import('react');
  const { renderToStaticMarkup } = await import('react-dom/server');
  const { App } = await server.ssrLoadModule('/src/App.tsx');
  const render = (t) => {
    theme = t;
    const html = renderToStaticMarkup(createElement(App));
    if (!html.startsWith('<div class="shell">')) throw new Error(`unexpected first element: ${html.slice(0, 40)}`);
    return html.replace('<div class="shell">', '<div class="shell" inert="">');
  };
  const light = render('light');
  const dark = render('dark');
  const page = readFileSync(INDEX, 'utf8');
  if (!page.includes(ROOT)) throw new Error('dist/index.html has no empty root element');
  // One script after the first screen: it swaps in the dark theme's copy when the theme is dark, then
  // lays the screen out at once. The window shows nothing of a page until a layout finds it has
  // content, and no layout would run before the page's script had been read and run.
  const swap =
    light === dark
      ? ''
      : `document.documentElement.getAttribute('data-theme')==='dark'&&(document.getElementById('root').innerHTML=${JSON.stringify(dark).replace(/</g, '\\u003c')});`;
  // The style sheet is asked for before the script: the first screen is painted once the sheet is
  // in, and the script's far larger file, asked for first, would hold it back.
  const sheet = page.match(STYLE_SHEET);
  if (!sheet || !page.includes(MODULE_SCRIPT)) throw new Error('dist/index.html has no style sheet or module script');
  const ordered = page.replace(sheet[0], '').replace(MODULE_SCRIPT, `${sheet[1]}\n    ${MODULE_SCRIPT}`);
  writeFileSync(INDEX, ordered.replace(ROOT, `<div id="root">${light}</div><script>${swap}document.body.offsetWidth;</script>`));
} finally {
  await server.close();
}
