#include "appproxy.h"
