"""What tests may change while the simulator runs."""
from dataclasses import asdict, dataclass, fields

CHOICES = {
    "price_form": ("string", "number"),
    "row_form": ("object", "positional", "mixed"),
    "strategy_key_style": ("snake", "camel", "pascal", "mixed"),
    "strategy_list_shape": ("object", "array"),
}


@dataclass
class Settings:
    tick_rate: float = 2.0  # moves per second of every subscribed contract
    price_form: str = "string"  # level prices of price records as texts keeping trailing zeros, or numbers
    row_form: str = "object"  # product, contract and pushed rows as objects, arrays by position, or both
    strategy_key_style: str = "snake"
    strategy_list_shape: str = "object"

    def update(self, changes: dict) -> None:
        """Applies a JSON object of changes; refuses unknown names and values without changing anything."""
        if not isinstance(changes, dict):
            raise ValueError("settings are a JSON object")
        known = {f.name for f in fields(self)}
        for name, value in changes.items():
            if name not in known:
                raise ValueError(f"unknown setting {name}")
            if name == "tick_rate":
                if isinstance(value, bool) or not isinstance(value, (int, float)) or not 0 <= value <= 100_000:
                    raise ValueError("tick_rate must be a number from 0 to 100000")
            elif value not in CHOICES[name]:
                raise ValueError(f"{name} must be one of {', '.join(CHOICES[name])}")
        for name, value in changes.items():
            setattr(self, name, value)

    def as_dict(self) -> dict:
        return asdict(self)
