#!/usr/bin/python3
"""Validates JSON read from standard input against a JSON Schema with
Debian's python3-jsonschema (a real validator, not the test's own reading).

    validate_json.py SCHEMA [--lines] < document

--lines: every non-empty line is one document (JSON lines). The schemas
beside SCHEMA are known by their $id, so that $refs between them resolve
without a network. Exit 0 valid, 1 invalid (each error on stderr), 2 the
input or the schema cannot be read.
"""
import json
import pathlib
import sys
import warnings

warnings.simplefilter("ignore", DeprecationWarning)  # RefResolver in newer releases

import jsonschema  # noqa: E402


def main():
    args = sys.argv[1:]
    lines = "--lines" in args
    args = [a for a in args if a != "--lines"]
    if len(args) != 1:
        print(__doc__, file=sys.stderr)
        return 2
    path = pathlib.Path(args[0])
    try:
        schema = json.loads(path.read_text(encoding="utf-8"))
        store = {}
        for other in path.parent.glob("*.schema.json"):
            s = json.loads(other.read_text(encoding="utf-8"))
            if "$id" in s:
                store[s["$id"]] = s
        cls = jsonschema.validators.validator_for(schema)
        cls.check_schema(schema)
        validator = cls(schema, resolver=jsonschema.RefResolver.from_schema(schema, store=store))
        text = sys.stdin.read()
        if lines:
            docs = [json.loads(line) for line in text.splitlines() if line.strip()]
            if not docs:
                print("no JSON lines on standard input", file=sys.stderr)
                return 2
        else:
            docs = [json.loads(text)]
    except (OSError, ValueError, jsonschema.exceptions.SchemaError) as e:
        print(f"validate_json.py: {e}", file=sys.stderr)
        return 2
    errors = 0
    for number, doc in enumerate(docs, 1):
        for e in sorted(validator.iter_errors(doc), key=lambda e: list(map(str, e.absolute_path))):
            where = "/".join(map(str, e.absolute_path)) or "(document)"
            print(f"{'line %d: ' % number if lines else ''}{where}: {e.message}", file=sys.stderr)
            errors += 1
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
