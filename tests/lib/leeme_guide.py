"""The Spanish guide a package holds, LEEME.txt, against LEEME.md, the
users' page it is made from (cmake/modules/leeme.cmake): every section of
the page but those that are not for the package's users, found by its
heading as the page has it, each word for word and in the page's order;
and plain text that Notepad shows: UTF-8 with a byte-order mark (so that
Notepad shows its accents), CR LF line ends, lines that fit a Notepad
window, none of the page's Markdown marks."""

# Sections of LEEME.md, each beginning with its heading, end at two empty
# lines, as the guide's do.
SECTION_END = "\n\n\n"
BYTE_ORDER_MARK = b"\xef\xbb\xbf"
# What Markdown shows as formatting and Notepad as it is: a table, a link,
# code, bold.
MARKDOWN = ("|", "](", "`", "**")
# Characters in a line, which Notepad shows without scrolling.
LINE_WIDTH = 72

# What is read before there is a package: which file to download, what
# each installs, apt, checking a download; and links to pages that no
# package holds.
BEFORE_THE_PACKAGE = {
    "QUÉ ARCHIVO SE DESCARGA",
    "QUÉ QUEDA INSTALADO",
    "CÓMO SE INSTALA CON APT",
    "CÓMO SE COMPRUEBA UNA DESCARGA",
    "MÁS INFORMACIÓN",
}
# The sections of LEEME.md that each package's guide leaves out: the
# above, and what is for another system's users.
LEFT_OUT = {
    "windows": BEFORE_THE_PACKAGE | {"CÓMO SE USA LA PÁGINA"},
    # The page's pause ends with a tap too, and its window stays.
    "web": BEFORE_THE_PACKAGE
    | {"CÓMO SE INICIA EN WINDOWS", "CÓMO SE DESINSTALA EN WINDOWS", "CÓMO SE TERMINA"},
}


def text(data: bytes) -> str:
    """The guide's text, without its byte-order mark, with LF line ends."""
    return data.removeprefix(BYTE_ORDER_MARK).decode("utf-8").replace("\r\n", "\n")


def sections(page: str) -> dict[str, str]:
    """The sections of a page or a guide, by their headings, in order."""
    found = {}
    for section in page.split(SECTION_END):
        section = section.strip("\n")
        if section:
            found[section.split("\n", 1)[0]] = section
    return found


def section_problems(data: bytes, page: str, package: str) -> list[str]:
    """How the guide of PACKAGE differs from what it must hold of PAGE."""
    in_page = sections(page)
    problems = [
        f"LEEME.md has no section {heading}, which the {package} guide leaves out"
        for heading in sorted(LEFT_OUT[package] - set(in_page))
    ]
    wanted = [heading for heading in in_page if heading not in LEFT_OUT[package]]
    held = sections(text(data))
    if list(held) != wanted:
        problems.append(
            f"the {package} guide's sections are {list(held)}, not {wanted}"
            f" (missing: {[h for h in wanted if h not in held]},"
            f" not for it: {[h for h in held if h not in wanted]})"
        )
    problems += [
        f"the {package} guide's section {heading} is not LEEME.md's"
        for heading in wanted
        if heading in held and held[heading] != in_page[heading]
    ]
    return problems


def text_problems(data: bytes) -> list[str]:
    """Where the guide is not Spanish plain text that Notepad shows."""
    if not data.startswith(BYTE_ORDER_MARK):
        return [f"no byte-order mark: {data[:8]!r}"]
    whole = data[len(BYTE_ORDER_MARK) :].decode("utf-8")
    if not whole.endswith("\r\n"):
        return [f"no CR LF at the end: {whole[-20:]!r}"]
    problems = []
    for number, line in enumerate(whole[:-2].split("\r\n"), 1):
        if "\n" in line or "\r" in line or "\t" in line:
            problems.append(f"line {number}: a bare line end or a tab: {line!r}")
        if len(line) > LINE_WIDTH:
            problems.append(f"line {number}: over {LINE_WIDTH} characters: {line!r}")
        problems += [f"line {number}: Markdown {mark!r}: {line!r}" for mark in MARKDOWN if mark in line]
    # Written with its accents, not in plain ASCII.
    problems += [f"no {word!r}" for word in ("número", "división") if word not in whole]
    return problems
