"""The installed package's type stubs and docstrings cover the module as it is built, with its parameters."""

import ast
import inspect
from pathlib import Path

import qern
import qern._qern as extension


def stub_tree():
    stub = Path(extension.__file__).with_name("_qern.pyi")
    assert stub.exists(), "the stubs are installed next to the module"
    return ast.parse(stub.read_text(encoding="utf-8"))


def stub_classes():
    tree = stub_tree()
    classes = {}
    functions = set()
    for node in tree.body:
        if isinstance(node, ast.ClassDef):
            names = set()
            for item in node.body:
                if isinstance(item, ast.FunctionDef):
                    names.add(item.name)
                elif isinstance(item, ast.AnnAssign):
                    names.add(item.target.id)
            classes[node.name] = names
        elif isinstance(node, ast.FunctionDef):
            functions.add(node.name)
    return classes, functions


def public(cls):
    return {name for name in vars(cls) if not name.startswith("_")}


def test_stubs_name_every_class_method_and_function():
    classes, functions = stub_classes()
    assert set(classes) | functions == set(qern.__all__)
    for name, stubbed in classes.items():
        cls = getattr(qern, name)
        if name == "Error":
            assert {"status", "offset", "record_type"} <= stubbed
            continue
        assert public(cls) <= stubbed, name
        assert stubbed - {"__init__", "__iter__", "__next__", "__len__", "__enter__", "__exit__"} <= public(cls), name


def test_every_public_name_explains_itself():
    assert "Reader(data)" in qern.__doc__
    for name in qern.__all__:
        thing = getattr(qern, name)
        assert inspect.getdoc(thing), name
        if inspect.isclass(thing):
            for member in public(thing):
                if name in ("RecordIterator", "Error"):
                    continue
                assert inspect.getdoc(getattr(thing, member)), f"{name}.{member}"


def signature_names(function):
    """The parameter names of the signature a docstring opens with, "name(a: int, b: int = 0) -> T"."""
    first = inspect.getdoc(function).splitlines()[0]
    depth, inside, parts = 0, False, [""]
    for ch in first[first.index("("):]:
        depth += ch in "([{"
        depth -= ch in ")]}"
        if depth == 0:
            break
        if depth == 1 and ch == ",":
            parts.append("")
        elif inside:
            parts[-1] += ch
        inside = True
    names = [part.split(":")[0].split("=")[0].strip() for part in parts]
    return [name for name in names if name and name not in ("self", "*")]


def test_stub_parameters_are_the_modules():
    for node in stub_tree().body:
        owner, items = (getattr(qern, node.name), node.body) if isinstance(node, ast.ClassDef) else (qern, [node])
        for item in items:
            if not isinstance(item, ast.FunctionDef) or item.decorator_list and item.decorator_list[0].id == "property":
                continue
            if item.args.vararg:  # *args takes whatever the module takes
                continue
            arguments = item.args.posonlyargs + item.args.args + item.args.kwonlyargs
            stubbed = [a.arg for a in arguments if a.arg != "self"]
            function = getattr(owner, item.name)
            if item.name.startswith("__") and not (inspect.getdoc(function) or "").startswith(item.name + "("):
                continue  # the interpreter's own slot wrappers carry no signature line
            assert signature_names(function) == stubbed, f"{getattr(node, 'name', '')}.{item.name}"
