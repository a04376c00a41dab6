// Reserved for a direct path into the memory stream's Read and Write; it declares nothing yet.
#pragma once
