"""The html5lib-tests tree-construction format, for the scripts that check the HTML5 mode: the
.dat reader (cases of #data, #document-fragment, #script-on and the expected #document), a DOM
written out as the suite writes its trees ("| " lines), and that dump with white space aside."""
import re

XHTML_NS = "http://www.w3.org/1999/xhtml"
# The prefixes the suite writes before a foreign element's or attribute's name.
NS_PREFIX = {
    "http://www.w3.org/2000/svg": "svg",
    "http://www.w3.org/1998/Math/MathML": "math",
    "http://www.w3.org/1999/xlink": "xlink",
    "http://www.w3.org/XML/1998/namespace": "xml",
    "http://www.w3.org/2000/xmlns/": "xmlns",
}


def read_cases(text):
    lines = text.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    cases, i = [], 0
    while i < len(lines):
        if not lines[i]:
            i += 1
            continue
        if lines[i] != "#data":
            raise ValueError("line %d: expected #data" % (i + 1))
        i += 1
        data = []
        while i < len(lines) and lines[i] != "#errors":
            data.append(lines[i])
            i += 1
        case = {"data": "\n".join(data), "fragment": None, "script_on": False}
        while i < len(lines):
            line = lines[i]
            if line == "#document-fragment":
                case["fragment"] = lines[i + 1]
                i += 1
            elif line == "#script-on":
                case["script_on"] = True
            elif line == "#document":
                i += 1
                break
            i += 1
        expected = []
        while i < len(lines) and not (lines[i] == "" and (i + 1 == len(lines) or lines[i + 1] == "#data")):
            expected.append(lines[i])
            i += 1
        case["expected"] = "".join(l + "\n" for l in expected)
        cases.append(case)
    return cases


def read_dat(path):
    with open(path, encoding="utf-8", newline="") as f:  # a CR in a case stays a CR
        return read_cases(f.read())


def _qualified(ns, local, element):
    """The name as the suite writes it: bare for HTML elements and attributes in no namespace,
    "svg x" / "xlink href" for the others (an unknown namespace in braces)."""
    if element and ns == XHTML_NS:
        return local
    if not element and not ns:
        return local
    if ns in NS_PREFIX:
        return "%s %s" % (NS_PREFIX[ns], local)
    return "{%s} %s" % (ns or "", local)


def dump_dom(document):
    """A minidom document (from html5lib's dom tree builder or from an XML reader) in the suite's
    format. A template's children are written under "content", as the suite has them; adjacent
    text and CDATA siblings are one text. A loop, not recursion: trees may be deep."""
    out = []
    stack = [(document.childNodes, 0, 0)]  # (siblings, next index, depth)
    while stack:
        nodes, i, depth = stack.pop()
        if i >= len(nodes):
            continue
        node = nodes[i]
        pad = "| " + "  " * depth
        kind = node.nodeType
        if kind in (node.TEXT_NODE, node.CDATA_SECTION_NODE):
            j, text = i, []
            while j < len(nodes) and nodes[j].nodeType in (node.TEXT_NODE, node.CDATA_SECTION_NODE):
                text.append(nodes[j].data)
                j += 1
            out.append('%s"%s"' % (pad, "".join(text)))
            stack.append((nodes, j, depth))
            continue
        stack.append((nodes, i + 1, depth))
        if kind == node.DOCUMENT_TYPE_NODE:
            name = node.name or ""  # html5lib gives None for a DOCTYPE without a name
            if node.publicId is None and node.systemId is None:
                out.append("%s<!DOCTYPE %s>" % (pad, name))
            else:
                out.append('%s<!DOCTYPE %s "%s" "%s">' % (pad, name, node.publicId or "", node.systemId or ""))
        elif kind == node.COMMENT_NODE:
            out.append("%s<!-- %s -->" % (pad, node.data))
        elif kind == node.PROCESSING_INSTRUCTION_NODE:
            out.append("%s<?%s %s>" % (pad, node.target, node.data))
        elif kind == node.ELEMENT_NODE:
            local = node.localName or node.tagName
            out.append("%s<%s>" % (pad, _qualified(node.namespaceURI, local, True)))
            attrs = []
            for k in range(node.attributes.length):
                a = node.attributes.item(k)
                attrs.append((_qualified(a.namespaceURI, a.localName or a.name, False), a.value))
            for name, value in sorted(attrs):  # by name, as the suite has them
                out.append('%s  %s="%s"' % (pad, name, value))
            if local == "template" and node.namespaceURI == XHTML_NS:
                out.append("%s  content" % pad)
                stack.append((node.childNodes, 0, depth + 2))
            else:
                stack.append((node.childNodes, 0, depth + 1))
    return "".join(l + "\n" for l in out)


_WS = re.compile(r"[ \t\n\f\r]+")


def normalise_tree(dump, drop_xmlns=False):
    """A dump with white space aside: white-space-only text nodes go, and in every other text
    node each run of ASCII white space is one space, none at either end. drop_xmlns also drops
    the attributes xmlns and "xmlns x", which an XML reader takes as namespace declarations and
    not as attributes (the suite's trees have them as attributes)."""
    nodes = []
    for line in dump.split("\n")[:-1] if dump.endswith("\n") else dump.split("\n"):
        if line.startswith("| ") or not nodes:
            nodes.append(line)
        else:
            nodes[-1] += "\n" + line  # a text or comment that holds a line break
    out = []
    for node in nodes:
        body = node[2:].lstrip(" ")
        pad = node[:len(node) - len(body)]
        if body.startswith('"') and body.endswith('"') and len(body) >= 2:
            text = _WS.sub(" ", body[1:-1]).strip(" ")
            if not text:
                continue
            node = '%s"%s"' % (pad, text)
        elif drop_xmlns and (body.startswith("xmlns=") or body.startswith("xmlns ") or body.startswith("xmlns:")):
            continue
        out.append(node)
    return "".join(l + "\n" for l in out)
