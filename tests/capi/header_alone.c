/* The public header on its own, as C99 with every warning an error: nothing else is
 * included first. */
#include "quillo.h"

int quillo_header_alone_c(void) { return QUILLO_API_VERSION_MAJOR(QUILLO_API_VERSION); }
