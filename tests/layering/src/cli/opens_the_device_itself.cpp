#include "dfu/memory_commands.h"
