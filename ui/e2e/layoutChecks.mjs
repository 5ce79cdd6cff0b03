// What the layout tests read from the page, as functions that run inside it: Playwright takes them
// as they are, the real window's WebDriver as their text (`asScript`).

// The text fields of the drawn rows under `rowsSelector` that hide part of their text (or of their
// placeholder) behind an inner scroll bar, and with `pairs`, the rows whose source and translation
// fields stand side by side but differ in height.
export function clippedFields([rowsSelector, pairs]) {
  const out = [];
  for (const row of document.querySelectorAll(rowsSelector)) {
    const fields = [...row.querySelectorAll('textarea')];
    for (const f of fields) {
      if (f.scrollHeight > f.clientHeight) out.push(`${row.dataset.id}: ${f.scrollHeight} > ${f.clientHeight} «${f.value}»`);
    }
    const [a, b] = fields.map((f) => f.getBoundingClientRect());
    if (pairs && b && a.top === b.top && a.height !== b.height)
      out.push(`${row.dataset.id}: fields ${a.height} and ${b.height} high`);
  }
  return out;
}

// The workshop list at this window size: whether anything runs off the page or the list, and the
// narrowest text field and time field of the first row.
export function workshopColumns() {
  const page = document.querySelector('.page');
  const pane = document.querySelector('.ws-right');
  const row = pane.querySelector('.cue[data-id="1"]');
  const box = pane.getBoundingClientRect();
  const parts = [...row.querySelectorAll('input.time, textarea'), ...pane.querySelectorAll('.cue.head > div')];
  const outside = parts
    .map((el) => [el, el.getBoundingClientRect()])
    .filter(([, r]) => r.left < box.left - 0.5 || r.right > box.right + 0.5 || r.right > window.innerWidth)
    .map(([el]) => el.className || el.textContent);
  const width = (sel) => Math.min(...[...row.querySelectorAll(sel)].map((el) => el.getBoundingClientRect().width));
  return {
    pageOverflow: page.scrollWidth - page.clientWidth,
    listOverflow: pane.scrollWidth - pane.clientWidth,
    outside,
    textWidth: Math.round(width('textarea')),
    timeWidth: Math.round(width('input.time')),
  };
}

// The cells of the workshop list's head that do not stand over the same cell of the first row: a
// head cell must start where its row cell starts, and go on the line of the cell before it or
// under it as its row cell does (the rows stack their texts under the times in a narrow list).
export function headColumns() {
  const pane = document.querySelector('.ws-right');
  const head = [...pane.querySelectorAll('.cue.head > *')].map((el) => [el.textContent, el.getBoundingClientRect()]);
  const row = [...pane.querySelector('.cue[data-id="1"]').children].map((el) => el.getBoundingClientRect());
  const out = [];
  head.forEach(([text, h], i) => {
    if (Math.abs(h.left - row[i].left) > 1) out.push(`${text} starts at ${h.left}, its column at ${row[i].left}`);
    if (i > 0 && h.top > head[i - 1][1].top + 1 !== row[i].top > row[i - 1].top + 1)
      out.push(`${text} ${h.top > head[i - 1][1].top + 1 ? 'goes under' : 'stays beside'} the title before it, its cell does not`);
  });
  return out;
}

// The names of the video card that do not stand on the line of their value.
export function splitPairs() {
  return [...document.querySelectorAll('dl.inline dt')]
    .filter((dt) => Math.abs(dt.getBoundingClientRect().top - dt.nextElementSibling.getBoundingClientRect().top) > 2)
    .map((dt) => dt.textContent);
}

// The player's placeholder sentence and the cue overlay over it: whether they overlap, and whether
// the sentence shows whole inside the player.
export function placeholderClear() {
  const player = document.querySelector('.player').getBoundingClientRect();
  const empty = document.querySelector('.player-empty');
  const text = document.createRange();
  text.selectNodeContents(empty);
  const words = text.getBoundingClientRect();
  const overlay = document.querySelector('.overlay').getBoundingClientRect();
  return {
    overlayLines: document.querySelectorAll('.overlay > div > div').length,
    overlap: !(words.bottom <= overlay.top || words.top >= overlay.bottom),
    inside: words.top >= player.top && words.bottom <= player.bottom && words.left >= player.left && words.right <= player.right,
  };
}

// Whether the number cell of the row `id` under `scope` holds its number without running into the
// next cell: how far the number runs past its cell, and the room between it and what follows.
export function numberCell([scope, id]) {
  const row = document.querySelector(`${scope} .cue[data-id="${id}"]`);
  const num = row.querySelector('.num');
  const text = document.createRange();
  text.selectNodeContents(num);
  const next = num.nextElementSibling.querySelector('input') ?? num.nextElementSibling;
  return {
    text: num.textContent,
    overflow: Math.round(text.getBoundingClientRect().right - num.getBoundingClientRect().right),
    gap: Math.round(next.getBoundingClientRect().left - text.getBoundingClientRect().right),
  };
}

export const asScript = (fn) => `return (${fn.toString()})(arguments[0]);`;

// The highest contrast ratio (as the web's accessibility guidelines count it) between any pixel of
// a screenshot (a PNG as a data URL) and the colour `background` ("rgb(r, g, b)"): how well the
// strongest strokes of a text stand out from what lies under it.
export async function highestContrast([url, background]) {
  const img = new Image();
  img.src = url;
  await img.decode();
  const canvas = document.createElement('canvas');
  [canvas.width, canvas.height] = [img.width, img.height];
  const ctx = canvas.getContext('2d');
  ctx.drawImage(img, 0, 0);
  const px = ctx.getImageData(0, 0, img.width, img.height).data;
  const lin = (c) => ((c /= 255) <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);
  const lum = (r, g, b) => 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
  const bg = lum(...background.match(/\d+/g).map(Number));
  let best = 1;
  for (let i = 0; i < px.length; i += 4) {
    const l = lum(px[i], px[i + 1], px[i + 2]);
    best = Math.max(best, (Math.max(l, bg) + 0.05) / (Math.min(l, bg) + 0.05));
  }
  return best;
}
