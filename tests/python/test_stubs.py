"""The installed package's type stubs and docstrings cover the module as it is built."""

import ast
import inspect
from pathlib import Path

import qern
import qern._qern as extension


def stub_classes():
    stub = Path(extension.__file__).with_name("_qern.pyi")
    assert stub.exists(), "the stubs are installed next to the module"
    tree = ast.parse(stub.read_text(encoding="utf-8"))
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
