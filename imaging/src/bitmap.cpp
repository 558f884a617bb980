#include "imaging/bitmap.h"
