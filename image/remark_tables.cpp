#include "image/remark_tables.h"
