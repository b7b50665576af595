// A core header that includes a builtin class: the layer check must refuse it.
#pragma once
#include "vm/builtins/higher.h"
