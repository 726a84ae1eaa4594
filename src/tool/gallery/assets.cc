// The gallery's one style sheet and one script, written into every gallery as they are here.
#include "tool/gallery/pages.h"

namespace kelvora {

// The view points into a string literal, so it stays valid for the whole run. Everything between
// the css delimiters, comments included, reaches the gallery's file. The [hidden] rule needs its
// !important: .card and ul.every li set display themselves, which would otherwise beat the
// browser's own rule for hidden items, and the script's filter would hide nothing. A card without
// a picture has the same 6 / 5 shape as one with a picture, so the grid stays even.
std::string_view galleryStyle() {
  return R"css(:root { color-scheme: dark; --text: #e8e8e8; --dim: #a8a8a8; --back: #101018;
  --card: #1c1c2a; --link: #7fd4ff; --mark: #ffff55; }
* { box-sizing: border-box; }
body { margin: 0; background: var(--back); color: var(--text);
  font: 16px/1.45 system-ui, sans-serif; }
main, nav.path { max-width: 100rem; margin: 0 auto; padding: 0.75rem 1rem; }
a { color: var(--link); }
a:focus-visible, button:focus-visible, input:focus-visible { outline: 3px solid var(--mark);
  outline-offset: 2px; }
h1 { margin: 0.25rem 0 0.75rem; font-size: 1.6rem; }
h2 { margin: 1.5rem 0 0.5rem; font-size: 1.25rem; }
h3 { margin: 0.5rem 0 0.25rem; font-size: 1.05rem; overflow-wrap: anywhere; }
code { font-family: ui-monospace, monospace; overflow-wrap: anywhere; }
img { display: block; max-width: 100%; height: auto; image-rendering: pixelated;
  background: #000; }
.filter input { font: inherit; padding: 0.3rem 0.5rem; width: min(30rem, 100%); }
.filter output { color: var(--dim); margin-left: 0.5rem; }
ul.cards { list-style: none; padding: 0; margin: 0; display: grid; gap: 1rem;
  grid-template-columns: repeat(auto-fill, minmax(15rem, 1fr)); }
.card { display: block; background: var(--card); border-radius: 6px; padding: 0.6rem; }
/* Every card's picture in a ZZT board's shape; a Super ZZT board, taller than it is wide, is
   shown whole inside it. */
.card .shot img { width: 100%; aspect-ratio: 6 / 5; object-fit: contain; }
.shot.none { aspect-ratio: 6 / 5; display: grid; place-items: center; background: #000;
  color: var(--dim); }
.address { margin: 0 0 0.25rem; color: var(--dim); font-size: 0.85rem; }
dl.facts { display: grid; grid-template-columns: max-content 1fr; gap: 0 0.6rem; margin: 0;
  font-size: 0.9rem; }
dl.facts dt { color: var(--dim); }
dl.facts dd { margin: 0; overflow-wrap: anywhere; }
ul.categories { padding-left: 1.25rem; }
/* Items shown as blocks, not list items: a browser counts list items again, one by one, for each
   that the filter hides, which takes seconds over a list of thousands. */
ul.every { list-style: none; padding-left: 0; font-size: 0.9rem; }
ul.every li { display: block; }
ul.every code { color: var(--dim); }
.nowhere { color: var(--dim); }
[hidden] { display: none !important; }
.board-list ol { columns: 16rem; font-size: 0.9rem; }
.exits { font-size: 0.9rem; }
table { border-collapse: collapse; font-size: 0.9rem; }
th, td { text-align: left; padding: 0.15rem 0.6rem; border-bottom: 1px solid #333; }
pre.cp437 { font-family: ui-monospace, monospace; line-height: 1.2; background: #000;
  padding: 0.5rem; overflow-x: auto; white-space: pre; }
button { font: inherit; cursor: pointer; }
.hint { color: var(--dim); font-size: 0.9rem; }
section.found h2 { font-size: 1.1rem; }
section.found ul { font-size: 0.9rem; padding-left: 1.25rem; }
mark { background: var(--mark); color: #000; }
nav.path .search { float: right; }
)css";
}

std::string_view galleryScript() {
  return R"js("use strict";
// The gallery's pages work without this script; with it, a list narrows as one types, a dark
// board can be shown lit, and the play command can be copied.
(function () {
  const fold = (text) => text.replace(/[A-Z]/g, (c) => c.toLowerCase());

  const filter = document.getElementById("filter");
  if (filter) {
    const items = Array.from(document.querySelectorAll("[data-search]"));
    const texts = items.map((item) => item.getAttribute("data-search"));
    const shown = document.getElementById("shown");
    const narrow = () => {
      const words = fold(filter.value).split(/\s+/).filter((word) => word !== "");
      let count = 0;
      for (let i = 0; i < items.length; i++) {
        const match = words.every((word) => texts[i].includes(word));
        if (items[i].hidden === match) items[i].hidden = !match;
        if (match) count++;
      }
      if (shown) shown.textContent = words.length ? count + " of " + items.length : "";
    };
    filter.addEventListener("input", narrow);
    if (filter.value) narrow();
  }

  for (const button of document.querySelectorAll("button[data-lit]")) {
    button.addEventListener("click", () => {
      const picture = document.getElementById(button.getAttribute("data-for"));
      const lit = button.getAttribute("aria-pressed") !== "true";
      picture.src = button.getAttribute(lit ? "data-lit" : "data-dark");
      button.setAttribute("aria-pressed", String(lit));
      button.textContent = lit ? "Show dark" : "Show lit";
    });
  }

  // Pages opened from the disk may not reach the clipboard API; a selected text area and the
  // copy command do the same there.
  const copyByCommand = (text) => {
    const area = document.createElement("textarea");
    area.value = text;
    area.setAttribute("readonly", "");
    area.style.position = "fixed";
    area.style.opacity = "0";
    document.body.appendChild(area);
    area.select();
    const done = document.execCommand("copy");
    area.remove();
    return done;
  };
  for (const button of document.querySelectorAll("button[data-copy]")) {
    button.addEventListener("click", async () => {
      const text = document.getElementById(button.getAttribute("data-copy")).textContent;
      let done = false;
      try {
        await navigator.clipboard.writeText(text);
        done = true;
      } catch (error) {
        done = copyByCommand(text);
      }
      button.textContent = done ? "Copied" : "Select and copy it";
    });
  }

  // The search page: every text of the catalogued worlds, from the data script beside it.
  const search = document.getElementById("search");
  const data = window.KELVORA_SEARCH;
  if (search && data) {
    const MOST = 500;
    const folded = data.rows.map((row) => fold(row[8]));
    const results = document.getElementById("results");
    const count = document.getElementById("search-count");
    const termsOf = (query) => {
      const terms = [];
      const pattern = /"([^"]*)"|(\S+)/g;
      for (let found; (found = pattern.exec(query)) !== null; ) {
        let term = fold(found[1] !== undefined ? found[1] : found[2]).trim();
        if (term.endsWith("*")) term = term.slice(0, -1);
        if (term !== "" && (found[1] !== undefined || term !== "and")) terms.push(term);
      }
      return terms;
    };
    const placeOf = (row, line) => {
      const [, kind, board, boardName, object, x, y] = row;
      const named = object ? ` "${object}"` : "";
      const where = kind === "board" ? "board name"
        : kind === "message" ? "message"
        : kind === "object" ? `object${named} at ${x},${y}`
        : `${kind === "scroll" ? "scroll" : "object" + named} at ${x},${y}, line ${line}`;
      return `board ${board} (${boardName}): ${where}`;
    };
    const marked = (text, terms) => {
      const line = document.createElement("span");
      const lower = fold(text);
      let at = 0;
      while (at < text.length) {
        let first = -1;
        let length = 0;
        for (const term of terms) {
          const found = lower.indexOf(term, at);
          if (found >= 0 && (first < 0 || found < first)) [first, length] = [found, term.length];
        }
        if (first < 0) break;
        line.append(text.slice(at, first));
        const mark = document.createElement("mark");
        mark.textContent = text.slice(first, first + length);
        line.append(mark);
        at = first + length;
      }
      line.append(text.slice(at));
      return line;
    };
    const find = () => {
      const terms = termsOf(search.value);
      results.textContent = "";
      count.textContent = "";
      if (terms.length === 0) return;
      const groups = new Map();
      let total = 0;
      for (let i = 0; i < data.rows.length && total < MOST; i++) {
        if (!terms.every((term) => folded[i].includes(term))) continue;
        const row = data.rows[i];
        const lines = row[8].split("\n");
        const lowerLines = folded[i].split("\n");
        for (let l = 0; l < lines.length && total < MOST; l++) {
          if (lines.length > 1 && !terms.some((term) => lowerLines[l].includes(term))) continue;
          if (!groups.has(row[0])) groups.set(row[0], []);
          groups.get(row[0]).push([row, lines[l], row[7] + l]);
          total++;
        }
      }
      const worlds = Array.from(groups).sort((a, b) => b[1].length - a[1].length);
      const matches = total === 1 ? "1 match" : `${total} matches`;
      count.textContent = total === 0 ? "No world holds that."
        : `${total >= MOST ? "The first " + matches : matches} in ${worlds.length} ` +
          (worlds.length === 1 ? "world" : "worlds");
      for (const [world, found] of worlds) {
        const [page, name, address] = data.worlds[world];
        const section = document.createElement("section");
        section.className = "found";
        const heading = document.createElement("h2");
        const link = document.createElement("a");
        link.href = page;
        link.textContent = name;
        const where = document.createElement("code");
        where.textContent = address;
        heading.append(link, " ", where);
        const list = document.createElement("ul");
        for (const [row, text, line] of found) {
          const item = document.createElement("li");
          const board = document.createElement("a");
          board.href = page + "#board-" + row[2];
          board.textContent = placeOf(row, line);
          item.append(board, ": ", marked(text, terms));
          list.append(item);
        }
        section.append(heading, list);
        results.append(section);
      }
    };
    document.getElementById("search-form").addEventListener("submit", (event) => {
      event.preventDefault();
      history.replaceState(null, "", "?q=" + encodeURIComponent(search.value));
      find();
    });
    const asked = new URLSearchParams(location.search).get("q");
    if (asked) {
      search.value = asked;
      find();
    }
  }
})();
)js";
}

}  // namespace kelvora
