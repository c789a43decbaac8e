// The image decoder and the PNG/zlib encoder from Debian's stb headers, compiled once. File access
// is ours, so the stb file functions are left out.
#define STBI_NO_STDIO
#define STBI_ONLY_PNG
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

// stb keeps the reason of its latest failure until the next one, and some failures set none.
void hg_stbi_clear_failure(void) { stbi__g_failure_reason = NULL; }

// stb_image_write defines its zlib compressor without declaring it in the header part.
unsigned char* hg_zlib_compress(unsigned char* data, int dataLength, int* outLength, int quality) {
  return stbi_zlib_compress(data, dataLength, outLength, quality);
}
