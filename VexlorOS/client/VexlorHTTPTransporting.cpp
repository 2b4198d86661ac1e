#include "VexlorOS/client/VexlorHTTPTransporting.h"
