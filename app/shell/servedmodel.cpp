#include "servedmodel.h"
