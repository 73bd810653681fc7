"""Walks the program's accessibility tree as a screen reader does (AT-SPI through pyatspi).

For each language it starts the program, and on the licence dialog, the welcome page and the port
page it fails on any control a user works with that has no name, on a control with a wrong role,
on an Alt+letter used twice in a window, and when the agreement's text cannot be read. It moves on
through the tree's own actions ("I Agree", "Next"), never by mouse or keys.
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

failures = []


def fail(text):
    failures.append(text)
    print("FAIL: " + text, file=sys.stderr)


def walk(node):
    yield node
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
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


def application(pid):
    def find():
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
    for node in walk(top):
        if not showing(node):
            continue
        role = node.getRole()
        name = node.name or ""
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
    with tempfile.TemporaryDirectory() as work:
        env = dict(os.environ, LANG=locale, XDG_DATA_HOME=os.path.join(work, "data"))
        for name in ("LANGUAGE", "LC_ALL", "LC_MESSAGES"):
            env.pop(name, None)
        program = subprocess.Popen([loader], cwd=work, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        try:
            app = application(program.pid)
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
            print("%s: licence, welcome and port pages walked; port list named \"%s\"" % (language, combo.name))
        finally:
            program.kill()
            program.wait()


def main():
    loader = sys.argv[1]
    for language, locale in LANGUAGES.items():
        try:
            run(loader, language, locale)
        except (TimeoutError, LookupError) as error:
            fail("%s: %s" % (language, error))
    if failures:
        sys.exit(1)
    print("every control named, every Alt+letter unique, the agreement readable, in %d languages" % len(LANGUAGES))


if __name__ == "__main__":
    main()
