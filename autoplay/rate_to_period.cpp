#include "autoplay/rate_to_period.h"
