import { getCurrentWindow } from '../platform/shell';

// The colour theme lives in the html element's data-theme: "dark" gives the dark colours,
// anything else the light ones, and the switch reads it the same way.
export type Theme = 'dark' | 'light';

const THEME_KEY = 'vkTheme';

export function currentTheme(): Theme {
  return document.documentElement.getAttribute('data-theme') === 'dark' ? 'dark' : 'light';
}

// Shows the theme at once and keeps it for the next start.
export function applyTheme(theme: Theme): void {
  document.documentElement.setAttribute('data-theme', theme);
  try {
    localStorage.setItem(THEME_KEY, theme);
  } catch {
    // Storage may be unavailable; the theme still applies to this page.
  }
}

// The shell draws the drop-down lists' popups itself: they take the page's theme. Outside the
// desktop shell there is nothing to tell.
export function tellShellTheme(theme: Theme): void {
  Promise.resolve()
    .then(() => getCurrentWindow().setTheme(theme))
    .catch(() => {});
}
