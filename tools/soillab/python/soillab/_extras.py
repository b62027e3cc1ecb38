"""The optional packages a call needs: pandas for the tables, matplotlib for
the figures, each imported only when such a call is made."""

import importlib

from ._errors import MissingPackage

# The Debian package of each optional module, for the message.
_DEBIAN = {"pandas": "python3-pandas", "matplotlib.pyplot": "python3-matplotlib"}


def need(module, call):
    """The module, imported; MissingPackage naming the call and the package
    to install when it cannot be."""
    try:
        return importlib.import_module(module)
    except ImportError as e:
        top = module.split(".")[0]
        raise MissingPackage("%s needs %s, which cannot be imported (%s): install it (Debian: apt-get install %s, "
                             "or pip install %s)" % (call, top, e, _DEBIAN.get(module, top), top)) from e
