// The gallery's one style sheet and one script, written into every gallery as they are here.
#include "tool/gallery/pages.h"

namespace kelvora {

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
.card .shot img { width: 100%; aspect-ratio: 6 / 5; }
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
section.board img { width: 480px; aspect-ratio: 6 / 5; }
.exits { font-size: 0.9rem; }
table { border-collapse: collapse; font-size: 0.9rem; }
th, td { text-align: left; padding: 0.15rem 0.6rem; border-bottom: 1px solid #333; }
pre.cp437 { font-family: ui-monospace, monospace; line-height: 1.2; background: #000;
  padding: 0.5rem; overflow-x: auto; white-space: pre; }
button { font: inherit; cursor: pointer; }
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
})();
)js";
}

}  // namespace kelvora
