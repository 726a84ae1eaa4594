"""The gallery in a real browser: a headless Chromium opens the pages from the disk and checks
what a collector sees and does there.

  gallery_browser.py KELVORA_CATALOGUE ZZT_WORLDS EXPECTED_DIR

The gallery of the real worlds in ZZT_WORLDS/whole (and of a generated collection of 500, and one
of 10,000 for the filter's speed) is written with KELVORA_CATALOGUE into a temporary folder. Each
check is also run on a page broken on purpose (a picture removed, the filter's script cut, an
exit's target removed), where it must fail: a check that cannot fail proves nothing.
Screenshots of the main page and of a world page are compared with EXPECTED_DIR's; with
KELVORA_UPDATE_SCREENSHOTS=1 they are written there instead.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).parent))
import cdp  # noqa: E402
import png_compare  # noqa: E402

SKIPPED = 77  # what CTest is told is a skip
SCREENSHOT_TOLERANCE = 0.01  # the share of pixels that may differ
NAME_OFFSET = 0x1D  # TWorldInfo.Name: a length byte, then 20 bytes


def run(tool, directory, *args):
    done = subprocess.run([tool, *args], cwd=directory, stdin=subprocess.DEVNULL,
                          capture_output=True, text=True)
    if done.returncode != 0:
        raise RuntimeError(f"{' '.join(args)}: {done.returncode}\n{done.stdout}{done.stderr}")
    return done.stdout


def renamed_world(bytes_, name):
    encoded = name.encode("ascii")[:20]
    world = bytearray(bytes_)
    world[NAME_OFFSET] = len(encoded)
    world[NAME_OFFSET + 1:NAME_OFFSET + 21] = encoded.ljust(20, b"\0")
    return bytes(world)


def real_gallery(tool, worlds, root):
    catalogue = root / "real"
    (catalogue / "worlds").mkdir(parents=True)
    for world in sorted((worlds / "whole").iterdir()):
        shutil.copy(world, catalogue / "worlds" / world.name)
    # An archive with the text a world came with, in code page 437.
    import zipfile
    with zipfile.ZipFile(catalogue / "TEXTS.ZIP", "w") as archive:
        archive.writestr("MAZE.ZZT", renamed_world(
            (worlds / "whole" / "mmo_ORCLPASS.ZZT").read_bytes(), "MAZE"))
        archive.writestr("README.TXT", b"Welcome to the maze\r\n\xb0\xb1\xb2\xdb shades \x01\r\n")
    run(tool, catalogue, "import", "--name", "Collection", "worlds", "TEXTS.ZIP")
    run(tool, catalogue, "gallery", "site")
    return catalogue / "site"


def check_search(page, tool, catalogue, url, query):
    """The search page finds what `search` finds, at the same board, place and line."""
    import json
    found = json.loads(run(tool, catalogue, "search", "--json", query))
    if not found:
        return [f"search finds nothing for {query}: no test of the page"]
    wanted = []
    for world in found:
        for match in world["matches"]:
            if match["place"] == "code":
                wanted.append(f'board {match["board"]} ({match["board_name"]}): object '
                              f'"{match["object"]}" at {match["x"]},{match["y"]}, '
                              f'line {match["line"]}: {match["text"]}')
    page.open(url + "?q=" + query.replace('"', "%22").replace(" ", "%20"))
    shown = page.eval("Array.from(document.querySelectorAll('#results li'))"
                      ".map(li => li.textContent)")
    marked = page.eval("Array.from(document.querySelectorAll('#results mark'))"
                       ".map(m => m.textContent.toLowerCase())")
    failures = page.problems()
    missing = [line for line in wanted if line not in shown]
    if not wanted or missing:
        failures.append(f"{url}: {query} shows {len(shown)} lines; missing {missing[:3]}")
    if not marked or any(m not in query.lower() for m in marked):
        failures.append(f"{url}: {query} marks {marked[:5]}")
    link = page.eval("(() => { const a = document.querySelector('#results li a');"
                     " return a ? a.getAttribute('href') : ''; })()")
    if not re.fullmatch(r"world-[^#]+\.html#board-\d+", link or ""):
        failures.append(f"{url}: a match leads to {link!r}, not to a world's board")
    return failures


def generated_gallery(tool, worlds, root, count, name):
    catalogue = root / name
    (catalogue / "gen").mkdir(parents=True)
    plain = (worlds / "whole" / "ruzzt_BASIC.ZZT").read_bytes()
    for i in range(count):
        (catalogue / "gen" / f"W{i:05d}.ZZT").write_bytes(renamed_world(plain, f"World {i:05d}"))
    run(tool, catalogue, "import", "--name", "Generated", "--quiet", "gen")
    run(tool, catalogue, "gallery", "site")
    return catalogue / "site"


def wait_for_pictures(page):
    """Waits until every picture the first screen shows has loaded or failed."""
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        if page.eval("""Array.from(document.images).filter(i => {
              const r = i.getBoundingClientRect();
              return r.bottom > 0 && r.top < innerHeight && !i.hidden; })
            .every(i => i.complete)"""):
            return
        time.sleep(0.05)


def check_pictures(page, url):
    """Every picture on the first screen loaded, at the size the page gives it, and nothing
    failed or logged an error."""
    page.open(url)
    wait_for_pictures(page)
    failures = page.problems()
    # Every picture, those not loaded yet below the first screen too, for its shape: a page
    # whose pictures take their room only once loaded jumps under the reader.
    shown = page.eval("""Array.from(document.images)
        .map(i => ({src: i.getAttribute('src'), natural: i.naturalWidth,
                    onScreen: i.getBoundingClientRect().bottom > 0
                      && i.getBoundingClientRect().top < innerHeight,
                    width: i.getBoundingClientRect().width,
                    height: i.getBoundingClientRect().height,
                    givenWidth: +i.getAttribute('width'), givenHeight: +i.getAttribute('height'),
                    room: i.closest('.card') ? null
                      : Math.min(+i.getAttribute('width'), i.parentElement.clientWidth),
                    contained: getComputedStyle(i).objectFit === 'contain'
                      && i.getBoundingClientRect().height < i.getBoundingClientRect().width
                         * i.getAttribute('height') / i.getAttribute('width') - 1,
                    alt: i.alt}))""")
    if not any(picture["onScreen"] for picture in shown):
        failures.append(f"{url}: no picture on the first screen")
    for picture in shown:
        if picture["onScreen"] and picture["natural"] == 0:
            failures.append(f"{url}: {picture['src']} did not load")
        if not picture["alt"]:
            failures.append(f"{url}: {picture['src']} has no alt text")
        # The page gives every picture its size (480 by 400 for a ZZT board), so that it keeps
        # its shape, and the page its layout, before the picture loads.
        given_w, given_h = picture["givenWidth"], picture["givenHeight"]
        # (A tall one, a Super ZZT title screen, is drawn whole inside a card's box.)
        if picture["contained"]:
            continue
        if picture["room"] is not None and abs(picture["width"] - picture["room"]) > 1:
            failures.append(f"{url}: {picture['src']} takes {picture['width']} pixels of width "
                            f"before or after it loads, not the {picture['room']} it is given")
        if not given_w or not given_h or abs(picture["width"] * given_h -
                                             picture["height"] * given_w) > given_w * 2:
            failures.append(f"{url}: {picture['src']} shown {picture['width']}x"
                            f"{picture['height']}, not in the shape of {given_w}x{given_h}")
    return failures


def visible_names(page):
    return page.eval("""Array.from(document.querySelectorAll('.card'))
        .filter(c => !c.hidden).map(c => c.querySelector('h3').textContent)""")


def check_filter(page, url, typed, expected):
    """Typing into the filter narrows the cards to those whose names hold the text."""
    page.open(url)
    before = visible_names(page)
    page.eval("document.getElementById('filter').focus()")
    page.send("Input.insertText", {"text": typed})
    after = visible_names(page)
    failures = page.problems()
    wanted = [name for name in before if expected(name)]
    if not wanted or len(wanted) == len(before):
        failures.append(f"{url}: '{typed}' is no test of the filter ({len(wanted)} of "
                        f"{len(before)} cards match)")
    if after != wanted:
        failures.append(f"{url}: typing '{typed}' shows {len(after)} cards, not {len(wanted)}: "
                        f"{after[:5]}")
    return failures


def check_enter_opens(page, url):
    """Tab reaches a card's link; Enter opens the world's page."""
    page.open(url)
    page.eval("document.getElementById('filter').focus()")
    page.key("Tab", "Tab")
    focused = page.eval("document.activeElement.closest('.card') ? "
                        "document.activeElement.getAttribute('href') : ''")
    if not focused:
        return [f"{url}: Tab from the filter reaches no card"]
    page.browser.events = [e for e in page.browser.events
                           if e.get("method") != "Page.loadEventFired"]
    page.key("Enter", "Enter", "\r")
    page.browser.wait_event("Page.loadEventFired", page.session)
    landed = page.eval("location.pathname")
    failures = page.problems()
    if not landed.endswith("/" + focused):
        failures.append(f"{url}: Enter on {focused} opened {landed}")
    return failures


def check_exit(page, url):
    """A board's exit link scrolls to that board's picture."""
    page.open(url)
    link = page.eval("(() => { const a = document.querySelector('.exits a');"
                     " return a ? a.getAttribute('href') : ''; })()")
    if not link:
        return [f"{url}: no exit link"]
    page.eval("document.querySelector('.exits a').click()")
    # At its board's top, or, for a board near the page's end, scrolled as far as the page goes
    # with the board in view. The scroll is the browser's, with no event to wait on: it is
    # asked again for a while.
    deadline = time.monotonic() + 5
    while True:
        where = page.eval(f"""(() => {{ const s = document.getElementById('{link[1:]}');
            if (!s) return null;
            const r = s.getBoundingClientRect();
            const end =
              Math.abs(scrollY + innerHeight - document.documentElement.scrollHeight) < 2;
            return [r.top, end && r.top >= 0 && r.top < innerHeight, location.hash]; }})()""")
        arrived = where is not None and (abs(where[0]) <= 2 or where[1]) and where[2] == link
        if arrived or where is None or time.monotonic() > deadline:
            break
        time.sleep(0.05)
    failures = page.problems()
    if not arrived:
        failures.append(f"{url}: {link} did not scroll to its board ({where})")
    return failures


def check_lit(page, url):
    """The lit toggle swaps a dark board's picture for the lit one, and back."""
    page.open(url)
    before = page.eval("document.querySelector('button[data-lit]') ? "
                       "document.getElementById(document.querySelector('button[data-lit]')"
                       ".dataset.for).getAttribute('src') : ''")
    if not before:
        return [f"{url}: no dark board"]
    page.eval("document.querySelector('button[data-lit]').click()")
    time.sleep(0.2)
    after = page.eval("(() => { const b = document.querySelector('button[data-lit]');"
                      " const i = document.getElementById(b.dataset.for);"
                      " return [i.getAttribute('src'), i.complete && i.naturalWidth > 0,"
                      " b.getAttribute('aria-pressed')]; })()")
    failures = page.problems()
    if not after[0].endswith("-lit.png") or not after[1] or after[2] != "true":
        failures.append(f"{url}: the lit toggle left {after} (was {before})")
    return failures


def check_text_file(page, url):
    page.open(url)
    text = page.eval("Array.from(document.querySelectorAll('pre.cp437'))"
                     ".map(p => p.textContent).join('')")
    if "\u2591\u2592\u2593\u2588 shades \u263a" not in text:
        return [f"{url}: the text file's glyphs are not shown: {text!r}"]
    return page.problems()


def check_copy(page, url):
    page.send("Browser.grantPermissions",
              {"permissions": ["clipboardReadWrite", "clipboardSanitizedWrite"]})
    page.open(url)
    wanted = page.eval("document.getElementById('play-command').textContent")
    page.eval("document.querySelector('button[data-copy]').click()")
    time.sleep(0.2)
    got = page.eval("navigator.clipboard.readText()", await_promise=True)
    failures = page.problems()
    if got != wanted or not wanted.startswith("kelvora-catalogue play "):
        failures.append(f"{url}: the clipboard holds {got!r}, not {wanted!r}")
    return failures


def check_screenshot(page, url, expected):
    page.open(url)
    wait_for_pictures(page)
    shot = page.screenshot()
    if os.environ.get("KELVORA_UPDATE_SCREENSHOTS") == "1":
        expected.write_bytes(shot)
        return []
    if not expected.exists():
        return [f"no stored screenshot {expected}; make it with KELVORA_UPDATE_SCREENSHOTS=1"]
    share = png_compare.differing_share(shot, expected.read_bytes())
    if share > SCREENSHOT_TOLERANCE:
        failed = expected.with_suffix(".failed.png")
        failed.write_bytes(shot)
        return [f"{url}: {share:.1%} of the screenshot differs from {expected.name} "
                f"(this one is {failed})"]
    return []


def filter_answer_ms(page, url, typed):
    """How long the filter takes from a keystroke to the next frame drawn."""
    page.open(url)
    return page.eval(f"""new Promise(done => {{
        const filter = document.getElementById('filter');
        const start = performance.now();
        filter.value = {typed!r};
        filter.dispatchEvent(new Event('input'));
        requestAnimationFrame(() => setTimeout(() => done(performance.now() - start), 0));
      }})""", await_promise=True)


def world_page(site, stem):
    pages = sorted(site.glob(f"world-{stem}-*.html"))
    return pages[0] if pages else None


def page_with(site, pattern):
    for page in sorted(site.glob("world-*.html")):
        if re.search(pattern, page.read_text()):
            return page
    return None


def broken_copy(site, root, name):
    broken = root / name
    shutil.copytree(site, broken)
    return broken


def main():
    tool, worlds, expected = sys.argv[1], Path(sys.argv[2]), Path(sys.argv[3])
    if not (worlds / "whole").is_dir():
        print(f"skipped: the real worlds are not at {worlds}/whole")
        return SKIPPED
    if not cdp.find_browser():
        print("skipped: no Chromium on PATH (scripts/deps installs Debian's)")
        return SKIPPED
    root = Path(tempfile.mkdtemp(prefix="kelvora-gallery-"))
    browser = cdp.Browser()
    failures = []
    try:
        site = real_gallery(tool, worlds, root)
        page = browser.new_page()
        collection = (site / "category-1.html").as_uri()
        dark = world_page(site, "mmo_ORCLDARK").as_uri()
        exits = page_with(site, r'class="exits">Leads to: <a href="#board-').as_uri()
        texts = page_with(site, r'class="cp437"').as_uri()

        failures += check_pictures(page, collection)
        failures += check_pictures(page, dark)
        failures += check_pictures(page, world_page(site, "szt_MONSTER").as_uri())
        failures += check_filter(page, collection, "ORCL", lambda name: "orcl" in name.lower())
        failures += check_enter_opens(page, collection)
        failures += check_exit(page, exits)
        failures += check_lit(page, dark)
        failures += check_text_file(page, texts)
        failures += check_copy(page, texts)
        run(tool, site.parent, "index")
        run(tool, site.parent, "gallery", "site")
        failures += check_search(page, tool, site.parent, (site / "search.html").as_uri(),
                                 '"zap space"')
        failures += check_screenshot(page, collection, expected / "collection.png")
        failures += check_screenshot(page, dark, expected / "dark-world.png")

        # Each check must fail on a page broken in its way.
        broken = broken_copy(site, root, "no-picture")
        first = re.search(r'src="(pictures/[^"]+)"', (broken / "category-1.html").read_text())
        (broken / first.group(1)).unlink()
        if not check_pictures(page, (broken / "category-1.html").as_uri()):
            failures.append("check_pictures passed a page with a missing picture")
        broken = broken_copy(site, root, "dead-filter")
        script = broken / "gallery.js"
        script.write_text(script.read_text().replace(
            'filter.addEventListener("input", narrow);', ""))
        if not check_filter(page, (broken / "category-1.html").as_uri(), "ORCL",
                            lambda name: "orcl" in name.lower()):
            failures.append("check_filter passed a filter that does nothing")
        broken = broken_copy(site, root, "dead-exit")
        exit_page = broken / Path(exits).name
        html = exit_page.read_text()
        target = re.search(r'class="exits">Leads to: <a href="#(board-\d+)"', html).group(1)
        exit_page.write_text(html.replace(f'id="{target}"', 'id="gone"'))
        if not check_exit(page, exit_page.as_uri()):
            failures.append("check_exit passed an exit link that leads nowhere")

        generated = generated_gallery(tool, worlds, root, 500, "generated")
        # The import splits 500 worlds into ranges of at most 100; the first holds World 00042.
        first_range = next(page for page in sorted(generated.glob("category-*.html"))
                           if "World 00042" in page.read_text() and 'class="card"' in
                           page.read_text())
        failures += check_pictures(page, first_range.as_uri())
        failures += check_filter(page, first_range.as_uri(), "World 00042",
                                 lambda name: "world 00042" in name.lower())

        large = generated_gallery(tool, worlds, root, 10000, "large")
        times = sorted(filter_answer_ms(page, (large / "index.html").as_uri(), typed)
                       for typed in ("w", "world 0", "world 04242", "4242", ""))
        print(f"filter on the main page of 10,000 worlds: a keystroke answered in "
              f"{times[len(times) // 2]:.1f} ms (median of {len(times)}; most {times[-1]:.1f} ms)")
        failures += page.problems()
    finally:
        browser.close()
        if not failures:
            shutil.rmtree(root, ignore_errors=True)
    for failure in failures:
        print("FAILED:", failure)
    print(f"gallery in the browser: {'passed' if not failures else 'failed'}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
