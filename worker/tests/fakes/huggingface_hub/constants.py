"""The hub's settings, read from the environment once, when the package is first imported, in the
order the real constants module reads them (huggingface_hub 0.36 to 1.x)."""
import os

ENV_VARS_TRUE_VALUES = {"1", "ON", "YES", "TRUE"}


def _is_true(value):
    return value is not None and value.upper() in ENV_VARS_TRUE_VALUES


_staging_mode = _is_true(os.environ.get("HUGGINGFACE_CO_STAGING"))

_HF_DEFAULT_ENDPOINT = "https://huggingface.co"
_HF_DEFAULT_STAGING_ENDPOINT = "https://hub-ci.huggingface.co"
ENDPOINT = os.getenv("HF_ENDPOINT", _HF_DEFAULT_ENDPOINT).rstrip("/")
if _staging_mode:
    ENDPOINT = _HF_DEFAULT_STAGING_ENDPOINT

default_home = os.path.join(os.path.expanduser("~"), ".cache")
HF_HOME = os.path.expandvars(os.path.expanduser(os.getenv(
    "HF_HOME", os.path.join(os.getenv("XDG_CACHE_HOME", default_home), "huggingface"))))
default_cache_path = os.path.join(HF_HOME, "hub")
HUGGINGFACE_HUB_CACHE = os.getenv("HUGGINGFACE_HUB_CACHE", default_cache_path)
HF_HUB_CACHE = os.path.expandvars(os.path.expanduser(os.getenv("HF_HUB_CACHE",
                                                               HUGGINGFACE_HUB_CACHE)))

HF_HUB_OFFLINE = _is_true(os.environ.get("HF_HUB_OFFLINE") or os.environ.get("TRANSFORMERS_OFFLINE"))
HF_HUB_DISABLE_TELEMETRY = (_is_true(os.environ.get("HF_HUB_DISABLE_TELEMETRY"))
                            or _is_true(os.environ.get("DISABLE_TELEMETRY"))
                            or _is_true(os.environ.get("DO_NOT_TRACK")))
