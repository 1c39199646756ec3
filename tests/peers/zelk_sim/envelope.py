"""The back-end's response envelope and its JSON text form."""
import json
import math

INT32 = range(-2**31, 2**31)


def dumps(value) -> str:
    """Compact JSON, as the back-end writes every body and frame."""
    return json.dumps(value, separators=(",", ":"), ensure_ascii=False, allow_nan=False)


def success(result) -> dict:
    return {
        "response_code": 0,
        "result": result,
        "message": "success",
        "error_message": "",
        "error_code": "",
        "action_message": "",
    }


def rejection(error_code: str, error_message: str, action_message: str, response_code: int = 1) -> dict:
    return {
        "response_code": response_code,
        "result": None,
        "message": None,
        "error_message": error_message,
        "error_code": error_code,
        "action_message": action_message,
    }


class Rejected(Exception):
    """A request the back-end refuses; carries the envelope members of the refusal."""

    def __init__(self, error_code: str, error_message: str, action_message: str = "check the request"):
        super().__init__(f"{error_code}: {error_message}")
        self.error_code = error_code
        self.error_message = error_message
        self.action_message = action_message

    def envelope(self) -> dict:
        return rejection(self.error_code, self.error_message, self.action_message)


def is_kind(value, kind) -> bool:
    """Whether a decoded JSON value is of the kind wanted: a boolean only for bool, whole numbers within
    32 bits, other numbers finite."""
    if isinstance(value, bool) or kind is bool:
        return isinstance(value, bool) and kind is bool
    if not isinstance(value, kind):
        return False
    if isinstance(value, int):
        return value in INT32
    return not isinstance(value, float) or math.isfinite(value)
