#!/usr/bin/env python3
"""Writes the stand-in runtime's interface layer from the SDK's WebView2.h.

    generate_interfaces.py WebView2.h OUT_DIR

OUT_DIR/standin_interfaces.hpp gets one class per stand-in object: it derives
from the newest interface of the object's chain and implements every method of
the chain. Each method records the call (arguments under the header's
parameter names), refuses it when the object may not run it now, and hands it
to a protected virtual do_<Method> that answers E_NOTIMPL until an object
overrides it; add_/remove_ pairs keep the program's handlers by default.
OUT_DIR/webview2_enums.hpp gets the name of every enumerator of the header, and
OUT_DIR/webview2_interface_names.cpp the name of every interface id.

Reading the header keeps the stand-in honest: a method the header adds or
reorders is picked up, and an override of ours that no longer matches the
header fails to compile.
"""
import os
import re
import sys

# Stand-in object kind -> the newest interface of its chain.
OBJECTS = [
    ("Environment", "ICoreWebView2Environment10"),
    ("ControllerOptions", "ICoreWebView2ControllerOptions3"),
    ("Controller", "ICoreWebView2Controller4"),
    ("WebView", "ICoreWebView2_13"),
    ("Settings", "ICoreWebView2Settings9"),
    ("Profile", "ICoreWebView2Profile"),
    ("Frame", "ICoreWebView2Frame2"),
    ("FrameCreatedEventArgs", "ICoreWebView2FrameCreatedEventArgs"),
    ("NavigationStartingEventArgs", "ICoreWebView2NavigationStartingEventArgs"),
    ("SourceChangedEventArgs", "ICoreWebView2SourceChangedEventArgs"),
    ("ContentLoadingEventArgs", "ICoreWebView2ContentLoadingEventArgs"),
    ("DOMContentLoadedEventArgs", "ICoreWebView2DOMContentLoadedEventArgs"),
    ("NavigationCompletedEventArgs", "ICoreWebView2NavigationCompletedEventArgs2"),
    ("WebResourceRequestedEventArgs", "ICoreWebView2WebResourceRequestedEventArgs"),
    ("WebResourceRequest", "ICoreWebView2WebResourceRequest"),
    ("WebResourceResponse", "ICoreWebView2WebResourceResponse"),
    ("HttpRequestHeaders", "ICoreWebView2HttpRequestHeaders"),
    ("HttpResponseHeaders", "ICoreWebView2HttpResponseHeaders"),
    ("HttpHeadersCollectionIterator", "ICoreWebView2HttpHeadersCollectionIterator"),
    ("Deferral", "ICoreWebView2Deferral"),
    ("WebMessageReceivedEventArgs", "ICoreWebView2WebMessageReceivedEventArgs"),
    ("NewWindowRequestedEventArgs", "ICoreWebView2NewWindowRequestedEventArgs"),
    ("ProcessFailedEventArgs", "ICoreWebView2ProcessFailedEventArgs2"),
    ("PermissionRequestedEventArgs", "ICoreWebView2PermissionRequestedEventArgs"),
    ("DownloadStartingEventArgs", "ICoreWebView2DownloadStartingEventArgs"),
]

NUMBERS = {"int", "INT", "INT32", "INT64", "UINT", "UINT32", "UINT64", "LONG", "ULONG",
           "DWORD", "double", "float"}
STRUCTS = {"RECT": "rect_value", "POINT": "point_value", "COREWEBVIEW2_COLOR": "color_value",
           "EventRegistrationToken": "token_value", "HWND": "window_value",
           "LPCWSTR": "text_value", "BOOL": "bool_value"}


def read_interfaces(text):
    pattern = re.compile(
        r'MIDL_INTERFACE\("([0-9A-Fa-f-]{36})"\)\s*\n\s*(\w+)\s*:\s*public\s+(\w+)\s*\{\s*public:'
        r'(.*?)\n\s*\};', re.S)
    interfaces = {}
    for match in pattern.finditer(text):
        name, base, body = match.group(2), match.group(3), match.group(4)
        if name in interfaces:
            continue
        body = re.sub(r'/\*.*?\*/', '', body, flags=re.S)
        methods = []
        for method, params in re.findall(
                r'virtual\s+HRESULT\s+STDMETHODCALLTYPE\s+(\w+)\s*\((.*?)\)\s*=\s*0;', body, re.S):
            params = " ".join(params.split())
            parsed = []
            if params and params != "void":
                for param in params.split(","):
                    param = param.strip()
                    m = re.match(r'^(.*?)(\w+)$', param)
                    if not m:
                        sys.exit(f"{name}::{method}: cannot read parameter '{param}'")
                    parsed.append((m.group(1).strip(), m.group(2)))
            methods.append((method, parsed))
        if len(re.findall(r"\bvirtual\s", body)) != len(methods):
            sys.exit(f"{name}: a method that does not return HRESULT")
        interfaces[name] = (base, methods)
    return interfaces


def read_enums(text):
    enums = []
    for name, body in re.findall(r'enum\s+(COREWEBVIEW2_\w+)\s*\{(.*?)\}\s*\w+\s*;', text, re.S):
        values = re.findall(r'^\s*(COREWEBVIEW2_\w+)\s*=', body, re.M)
        if values and name not in [e[0] for e in enums]:
            enums.append((name, values))
    return enums


def chain_of(interfaces, top):
    chain = []
    name = top
    while name != "IUnknown":
        if name not in interfaces:
            sys.exit(f"{name} is not in the header")
        chain.append(name)
        name = interfaces[name][0]
    return list(reversed(chain))


def argument(type_text, name, enum_names):
    plain = type_text.replace("const ", "").strip()
    if "*" in plain:
        return None  # handlers, out parameters, streams, arrays: left out
    if plain in STRUCTS:
        return f'call.arg("{name}", {STRUCTS[plain]}({name}));'
    if plain in enum_names:
        return f'call.arg("{name}", enum_value({name}));'
    if plain in NUMBERS:
        return f'call.arg("{name}", {name});'
    return None


def write(path, content):
    with open(path + ".tmp", "w", encoding="utf-8") as out:
        out.write(content)
    os.replace(path + ".tmp", path)


def main():
    header, out_dir = sys.argv[1], sys.argv[2]
    text = open(header, encoding="utf-8").read()
    interfaces = read_interfaces(text)
    enums = read_enums(text)
    enum_names = {name for name, _ in enums}
    os.makedirs(out_dir, exist_ok=True)

    lines = ["// Generated from WebView2.h by generate_interfaces.py; not edited by hand.",
             "#pragma once", "", "#include \"call.hpp\"", "#include \"object.hpp\"",
             "#include \"webview2_enums.hpp\"", "", "#include <WebView2.h>", "",
             "namespace standin {", ""]
    for kind, top in OBJECTS:
        chain = chain_of(interfaces, top)
        cls = f"{kind}Interfaces"
        lines.append(f"class {cls} : public {top}, public Object {{")
        lines.append("  public:")
        lines.append(f'    {cls}() : Object("{kind}") {{ enroll(static_cast<{top}*>(this)); }}')
        ids = " || ".join(["IsEqualIID(iid, IID_IUnknown)"] +
                          [f"IsEqualIID(iid, IID_{name})" for name in chain])
        lines.append(f"    static bool implements(REFIID iid) {{ return {ids}; }}")
        lines.append("    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {")
        lines.append(f"        return answer_query(iid, object, implements(iid) ? static_cast<{top}*>(this) : nullptr);")
        lines.append("    }")
        lines.append("    ULONG STDMETHODCALLTYPE AddRef() override { return add_ref(); }")
        lines.append("    ULONG STDMETHODCALLTYPE Release() override { return release(); }")
        defaults = []
        for interface in chain:
            for method, params in interfaces[interface][1]:
                signature = ", ".join(f"{t} {n}" for t, n in params)
                names = ", ".join(n for _, n in params)
                types = ", ".join(t for t, _ in params)
                lines.append(f"    HRESULT STDMETHODCALLTYPE {method}({signature}) override {{")
                lines.append(f'        Call call(*this, "{method}");')
                for t, n in params:
                    recorded = argument(t, n, enum_names)
                    if recorded:
                        lines.append(f"        {recorded}")
                lines.append("        if (call.refused())")
                lines.append("            return call.result();")
                lines.append(f"        return call.finish(do_{method}({names}));")
                lines.append("    }")
                if method.startswith("add_") and len(params) == 2:
                    body = f'return subscribe("{method[4:]}", {params[0][1]}, {params[1][1]});'
                    defaults.append(f"    virtual HRESULT do_{method}({signature}) {{ {body} }}")
                elif method.startswith("remove_") and len(params) == 1:
                    body = f'return unsubscribe("{method[7:]}", {params[0][1]});'
                    defaults.append(f"    virtual HRESULT do_{method}({signature}) {{ {body} }}")
                else:
                    defaults.append(f"    virtual HRESULT do_{method}({types}) {{ return E_NOTIMPL; }}")
        lines.append("  protected:")
        lines.extend(defaults)
        lines.append("};")
        lines.append("")
    lines.append("} // namespace standin")
    write(os.path.join(out_dir, "standin_interfaces.hpp"), "\n".join(lines) + "\n")

    lines = ["// Generated from WebView2.h by generate_interfaces.py; not edited by hand.",
             "#pragma once", "", "#include <WebView2.h>", "#include <span>", "",
             "namespace standin {", "",
             "template <typename E> struct Enumerator {", "    const char* name;", "    E value;",
             "};", "", "// The header's enumerators of E, by name.",
             "template <typename E> struct Enumerators;", ""]
    for name, values in enums:
        lines.append(f"template <> struct Enumerators<{name}> {{")
        lines.append(f'    static constexpr const char* prefix = "{name}_";')
        lines.append(f"    static constexpr Enumerator<{name}> all[] = {{")
        for value in values:
            lines.append(f'        {{"{value}", {value}}},')
        lines.append("    };")
        lines.append("};")
        lines.append("")
    lines.append("// The header's name of an interface id, or nullptr.")
    lines.append("const char* interface_name(REFIID iid);")
    lines.append("")
    lines.append("} // namespace standin")
    write(os.path.join(out_dir, "webview2_enums.hpp"), "\n".join(lines) + "\n")

    lines = ["// Generated from WebView2.h by generate_interfaces.py; not edited by hand.",
             "#include \"webview2_enums.hpp\"", "", "namespace standin {", "",
             "const char* interface_name(REFIID iid) {"]
    for name in interfaces:
        lines.append(f'    if (IsEqualIID(iid, IID_{name}))')
        lines.append(f'        return "{name}";')
    lines.append("    return nullptr;")
    lines.append("}")
    lines.append("")
    lines.append("} // namespace standin")
    write(os.path.join(out_dir, "webview2_interface_names.cpp"), "\n".join(lines) + "\n")


main()
