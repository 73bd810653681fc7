"""Walks the program's accessibility tree as a screen reader does (AT-SPI through pyatspi).

For each language it starts the program, and on the licence dialog, the welcome page and the port
page it fails on any control a user works with that has no name, on a control with a wrong role,
on an Alt+letter used twice in a window, and when the agreement's text cannot be read. In each
language it also runs the program against a unit simulator of its own and walks the pages behind
the search: detection, hardware, H450 options, firmware, a load and the summary; there a page
must show its controls in the roles it has (lists as combo boxes named after their labels, ticks
as check boxes, the progress bar with its percent). It moves on through the tree's own actions
("I Agree", "Next", a tick), never by mouse or keys.
"""
import os
import subprocess
import sys
import tempfile
import time

import pyatspi

LANGUAGES = {
    "en": "C.UTF-8",
    "de": "de_DE.UTF-8",
    "es": "es_ES.UTF-8",
    "fr": "fr_FR.UTF-8",
    "it": "it_IT.UTF-8",
    "nl": "nl_NL.UTF-8",
}
# Roles of the controls a user works with: each must have a name.
NAMED_ROLES = {
    pyatspi.ROLE_PUSH_BUTTON,
    pyatspi.ROLE_CHECK_BOX,
    pyatspi.ROLE_COMBO_BOX,
    pyatspi.ROLE_PROGRESS_BAR,
    pyatspi.ROLE_RADIO_BUTTON,
    pyatspi.ROLE_TOGGLE_BUTTON,
}
TIMEOUT_S = 30
# The languages walked through a whole run against the unit simulator: all of them, side by side.
RUN_LANGUAGES = tuple(LANGUAGES)
# What each page behind the search shows, by role: a choice that is not a combo box, a tick that
# is not a check box or a progress bar that is something else changes these counts.
PAGE_ROLES = {
    "hardware": {pyatspi.ROLE_COMBO_BOX: 3, pyatspi.ROLE_CHECK_BOX: 0, pyatspi.ROLE_PUSH_BUTTON: 3},
    "H450 options": {pyatspi.ROLE_COMBO_BOX: 2, pyatspi.ROLE_CHECK_BOX: 0, pyatspi.ROLE_PUSH_BUTTON: 3},
    "firmware": {pyatspi.ROLE_CHECK_BOX: 3, pyatspi.ROLE_COMBO_BOX: 0, pyatspi.ROLE_PUSH_BUTTON: 3},
    "loading": {pyatspi.ROLE_PROGRESS_BAR: 1, pyatspi.ROLE_CHECK_BOX: 0, pyatspi.ROLE_PUSH_BUTTON: 3},
    "summary": {pyatspi.ROLE_PROGRESS_BAR: 0, pyatspi.ROLE_CHECK_BOX: 0, pyatspi.ROLE_PUSH_BUTTON: 3},
}

failures = []


def fail(text):
    failures.append(text)
    print("FAIL: " + text, file=sys.stderr)


def walk(node):
    yield node
    try:
        children = [node.getChildAtIndex(i) for i in range(node.childCount)]
    except Exception:  # the node went while it was read: a page that was just left
        return
    for child in children:
        if child is not None:
            yield from walk(child)


def showing(node):
    try:
        return node.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


def wait_for(what, find):
    end = time.time() + TIMEOUT_S
    while time.time() < end:
        found = find()
        if found is not None:
            return found
        time.sleep(0.2)
    raise TimeoutError(what)


def application(program):
    pid = program.pid

    def find():
        if program.poll() is not None:
            raise LookupError("the program ended at its start: " + program.stderr.read().decode(errors="replace"))
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            try:
                if app is not None and app.get_process_id() == pid:
                    return app
            except Exception:
                pass
        return None

    return wait_for("the program on the accessibility bus", find)


def window(app, title):
    def find():
        for i in range(app.childCount):
            child = app.getChildAtIndex(i)
            if child is not None and child.name == title and showing(child):
                return child
        return None

    return wait_for("a window titled " + title, find)


def key_letter(node):
    """The Alt+letter of a control, lower case, from its action's key binding; "" if none."""
    try:
        action = node.queryAction()
    except NotImplementedError:
        return ""
    for i in range(action.nActions):
        binding = action.getKeyBinding(i) or ""
        # GTK gives "<mnemonic>;<sequence>;<shortcut>"; the mnemonic reads "<Alt>n".
        mnemonic = binding.split(";")[0]
        if mnemonic.startswith("<Alt>"):
            return mnemonic[len("<Alt>"):].lower()
    return ""


def check_window(where, top):
    letters = {}
    texts = []
    labels = set()
    combos = []
    for node in walk(top):
        if not showing(node):
            continue
        role = node.getRole()
        name = node.name or ""
        if role == pyatspi.ROLE_LABEL:
            labels.add(name.replace("_", ""))
        elif role == pyatspi.ROLE_COMBO_BOX:
            combos.append(name)
        description = node.description or ""
        texts.append(name)
        texts.append(description)
        try:
            text = node.queryText()
            texts.append(text.getText(0, -1))
        except NotImplementedError:
            pass
        if role in NAMED_ROLES and not name.strip():
            fail("%s: a %s without a name" % (where, node.getRoleName()))
        if role in (pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_CHECK_BOX):
            letter = key_letter(node)
            if not letter:
                fail("%s: %s \"%s\" has no Alt+letter" % (where, node.getRoleName(), name))
            elif letter in letters:
                fail("%s: Alt+%s for both \"%s\" and \"%s\"" % (where, letter, letters[letter], name))
            else:
                letters[letter] = name
    # GTK names a list without a name of its own after the item it shows; a list is named after
    # the label before it.
    for name in combos:
        if name and name not in labels:
            fail("%s: a combo box named \"%s\", which is no label on the page" % (where, name))
    return "\n".join(texts)


def press(top, name):
    for node in walk(top):
        if node.getRole() == pyatspi.ROLE_PUSH_BUTTON and node.name.replace("_", "") == name and showing(node):
            node.queryAction().doAction(0)
            return
    raise LookupError("no button " + name)


def node_named(top, role, name):
    for node in walk(top):
        if node.getRole() == role and node.name == name and showing(node):
            return node
    return None


def run(loader, language, locale):
    started = time.time()
    with tempfile.TemporaryDirectory() as work:
        env = dict(os.environ, LANG=locale, XDG_DATA_HOME=os.path.join(work, "data"))
        for name in ("LANGUAGE", "LC_ALL", "LC_MESSAGES"):
            env.pop(name, None)
        program = subprocess.Popen([loader], cwd=work, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        try:
            app = application(program)
            # The titles in the language's catalogue are the program's own; the first window of
            # the program is the licence dialog, whatever its title.
            licence = wait_for("the licence dialog", lambda: next(
                (app.getChildAtIndex(i) for i in range(app.childCount)
                 if app.getChildAtIndex(i) is not None and showing(app.getChildAtIndex(i))), None))
            text = check_window(language + ", licence", licence)
            for words in ("K3XX FIRMWARE LOADER - USER AGREEMENT", "the rest remains in force"):
                if words not in text:
                    fail("%s, licence: the agreement's words \"%s\" cannot be read" % (language, words))
            agree = [n for n in walk(licence) if n.getRole() == pyatspi.ROLE_PUSH_BUTTON and showing(n)][0]
            agree.queryAction().doAction(0)

            wizard = wait_for("the wizard", lambda: next(
                (app.getChildAtIndex(i) for i in range(app.childCount)
                 if app.getChildAtIndex(i) is not None and showing(app.getChildAtIndex(i))
                 and app.getChildAtIndex(i) != licence and app.getChildAtIndex(i).childCount), None))
            time.sleep(0.5)
            check_window(language + ", welcome", wizard)
            buttons = [n for n in walk(wizard) if n.getRole() == pyatspi.ROLE_PUSH_BUTTON and showing(n)]
            if len(buttons) != 3:
                fail("%s, welcome: %d buttons, not Previous, Next and Exit" % (language, len(buttons)))
                return
            buttons[1].queryAction().doAction(0)  # Next
            combo = wait_for("the port list", lambda: next(
                (n for n in walk(wizard) if n.getRole() == pyatspi.ROLE_COMBO_BOX and showing(n)), None))
            check_window(language + ", port", wizard)
            if not combo.name:
                fail("%s, port: the port list has no name" % language)
            print("%s: licence, welcome and port pages walked in %.0f s; port list named \"%s\""
                  % (language, time.time() - started, combo.name))
        finally:
            program.kill()
            program.wait()


def shown(top, role):
    return [n for n in walk(top) if n.getRole() == role and showing(n)]


def role_counts(top):
    counts = {}
    for node in walk(top):
        try:
            if showing(node):
                counts[node.getRole()] = counts.get(node.getRole(), 0) + 1
        except Exception:  # as in walk
            pass
    return counts


def wait_for_page(wizard, where, page, extra=lambda: True):
    """Waits until the wizard shows the roles the page has (and extra holds), then walks it."""
    expected = PAGE_ROLES[page]

    seen = {}

    def there():
        counts = role_counts(wizard)
        seen.clear()
        seen.update((str(role), counts.get(role, 0)) for role in expected)
        if all(counts.get(role, 0) == count for role, count in expected.items()) and extra():
            return True
        return None

    try:
        wait_for("the %s page" % page, there)
    except TimeoutError:
        raise TimeoutError("the %s page: the wizard showed %s" % (page, seen))
    time.sleep(0.3)  # the page's texts are set after its controls show
    check_window(where + page, wizard)


def run_against_unit(loader, language, locale, port):
    """The pages behind the search, against a running unit: Next on each, the DSP alone ticked."""
    started = time.time()
    with tempfile.TemporaryDirectory() as work:
        env = dict(os.environ, LANG=locale, XDG_DATA_HOME=os.path.join(work, "data"))
        for name in ("LANGUAGE", "LC_ALL", "LC_MESSAGES"):
            env.pop(name, None)
        program = subprocess.Popen([loader, "-com", port], cwd=work, env=env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE)
        try:
            app = application(program)
            licence = wait_for("the licence dialog", lambda: next(
                (app.getChildAtIndex(i) for i in range(app.childCount)
                 if app.getChildAtIndex(i) is not None and showing(app.getChildAtIndex(i))), None))
            shown(licence, pyatspi.ROLE_PUSH_BUTTON)[0].queryAction().doAction(0)
            wizard = wait_for("the wizard", lambda: next(
                (app.getChildAtIndex(i) for i in range(app.childCount)
                 if app.getChildAtIndex(i) is not None and showing(app.getChildAtIndex(i))
                 and app.getChildAtIndex(i) != licence and app.getChildAtIndex(i).childCount), None))
            time.sleep(0.5)
            where = language + ", "

            def next_button():
                return shown(wizard, pyatspi.ROLE_PUSH_BUTTON)[1]

            next_button().queryAction().doAction(0)  # the welcome page's Next starts the search
            bars = wait_for("the detection page", lambda: shown(wizard, pyatspi.ROLE_PROGRESS_BAR) or None)
            check_window(where + "detection", wizard)
            if not bars[0].name:
                fail(where + "detection: the progress bar has no name")

            for page in ("hardware", "H450 options", "firmware"):
                wait_for_page(wizard, where, page)
                if page == "firmware":
                    # Only the DSP board is loaded (the quickest): Main and Video unticked, DSP
                    # ticked, whatever the page proposed.
                    ticks = shown(wizard, pyatspi.ROLE_CHECK_BOX)
                    wanted = [False, True, False]
                    for tick, ticked in zip(ticks, wanted):
                        if tick.getState().contains(pyatspi.STATE_CHECKED) != ticked:
                            tick.queryAction().doAction(0)
                    time.sleep(0.3)
                    if [t.getState().contains(pyatspi.STATE_CHECKED) for t in ticks] != wanted:
                        fail(where + "firmware: the ticks did not follow their actions")
                next_button().queryAction().doAction(0)

            def loading_named():
                bars = shown(wizard, pyatspi.ROLE_PROGRESS_BAR)
                return bool(bars) and any(c.isdigit() for c in bars[0].name or "")

            wait_for_page(wizard, where, "loading", loading_named)
            wait_for_page(wizard, where, "summary")
            print("%s: detection, hardware, H450 options, firmware, a load and the summary walked in %.0f s"
                  % (language, time.time() - started))
        finally:
            program.kill()
            program.wait()


def start_unit(simulator, firmware, work):
    """The unit simulator on a pseudo-terminal, and its port's path once it listens."""
    with open(os.path.join(work, "sim.out"), "w") as out:
        unit = subprocess.Popen([simulator, "--firmware", firmware, "--work-scale", "0", "--link",
                                 os.path.join(work, "ttyK3XX")], cwd=work, stdout=out,
                                stderr=subprocess.DEVNULL)

    def listening():
        with open(os.path.join(work, "sim.out")) as said:
            return True if any(line.startswith("PORT ") for line in said) else None

    try:
        wait_for("the unit simulator", listening)
    except TimeoutError:
        unit.kill()
        unit.wait()
        raise
    return unit, os.path.join(work, "ttyK3XX")


def walk_behind_search(loader, simulator, firmware, language):
    with tempfile.TemporaryDirectory() as work:
        try:
            unit, port = start_unit(simulator, firmware, work)
        except TimeoutError as error:
            fail("%s: %s" % (language, error))
            return
        try:
            run_against_unit(loader, language, LANGUAGES[language], port)
        except (TimeoutError, LookupError, IndexError) as error:
            fail("%s: %s" % (language, error))
        finally:
            unit.kill()
            unit.wait()


def main():
    if sys.argv[1] == "--behind-search":
        language, loader, simulator, firmware = sys.argv[2:6]
        walk_behind_search(loader, simulator, firmware, language)
        sys.exit(1 if failures else 0)
    loader, simulator, firmware = sys.argv[1:4]
    started = time.time()
    # The runs against a unit take longest (detection and a load, mostly the unit's own waits):
    # each language gets a unit and a process of its own, beside the walk of the first pages.
    behind = {language: subprocess.Popen([sys.executable, __file__, "--behind-search", language, loader,
                                          simulator, firmware]) for language in RUN_LANGUAGES}
    for language, locale in LANGUAGES.items():
        try:
            run(loader, language, locale)
        except (TimeoutError, LookupError) as error:
            fail("%s: %s" % (language, error))
    for language, walk in behind.items():
        if walk.wait() != 0:
            failures.append("%s: behind the search" % language)
    if failures:
        sys.exit(1)
    print("every control named, every Alt+letter unique, the agreement readable, in %d languages; "
          "the pages behind the search in %s; %.0f s" % (len(LANGUAGES), " and ".join(RUN_LANGUAGES),
                                                         time.time() - started))


if __name__ == "__main__":
    main()
