// PNG read through libpng (PngWriter.cpp writes them). Errors leave libpng by longjmp; the functions that set the jump point hold
// no objects with destructors, and everything they fill lives in the caller's objects.
#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstring>

#include "batch/ImageFiles.h"

namespace {

struct PngContext {
  std::FILE* file;
  char message[200];
  bool inputOutput;  // the message is about reading the file, not its contents
};

[[noreturn]] void OnError(png_structp png, png_const_charp message) {
  auto* context = static_cast<PngContext*>(png_get_error_ptr(png));
  if (context->message[0] == 0) std::snprintf(context->message, sizeof context->message, "%s", message);
  png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

void ReadBytes(png_structp png, png_bytep data, size_t length) {
  auto* context = static_cast<PngContext*>(png_get_io_ptr(png));
  if (std::fread(data, 1, length, context->file) == length) return;
  context->inputOutput = true;
  std::snprintf(context->message, sizeof context->message, "%s",
                std::ferror(context->file) ? std::strerror(errno) : "the file ends early (truncated)");
  png_error(png, context->message);
}

constexpr char kXmpKeyword[] = "XML:com.adobe.xmp";

bool ReadRows(png_structp png, png_infop info, DecodedImage* image, std::string* error) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_user_limits(png, kMaxImageWidth, kMaxImageHeight);
  png_read_info(png, info);
  const int colorType = png_get_color_type(png, info);
  if ((colorType & PNG_COLOR_MASK_COLOR) == 0) {
    *error = "a grey image: the filter works on RGB images (convert it to RGB first)";
    return false;
  }
  if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  const int depth = png_get_bit_depth(png, info) == 16 ? 16 : 8;
  if (depth == 16) png_set_swap(png);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);

  ImageShape shape;
  shape.width = int32_t(png_get_image_width(png, info));
  shape.height = int32_t(png_get_image_height(png, info));
  shape.channels = png_get_channels(png, info);
  shape.depth = depth;
  if (shape.channels != 3 && shape.channels != 4) {
    *error = "an unsupported PNG pixel layout";
    return false;
  }
  if (!AllocatePadded(shape, &image->pixels, error)) return false;
  for (int pass = 0; pass < passes; ++pass) {
    for (int32_t y = 0; y < shape.height; ++y) {
      png_read_row(png, image->pixels.Row(y), nullptr);
      if (passes == 1) FinishDecodedRow(image->pixels, y);
    }
  }
  if (passes > 1) {
    for (int32_t y = 0; y < shape.height; ++y) FinishDecodedRow(image->pixels, y);
  }
  FillMarginRows(image->pixels);
  // Chunks after the image data (EXIF and text may stand there) count as well.
  png_read_end(png, info);

  ImageMetadata& metadata = image->metadata;
  png_charp name = nullptr;
  int compression = 0;
  png_bytep profile = nullptr;
  png_uint_32 profileLength = 0;
  if (png_get_iCCP(png, info, &name, &compression, &profile, &profileLength)) {
    metadata.icc.assign(profile, profile + profileLength);
  }
  png_bytep exif = nullptr;
  png_uint_32 exifLength = 0;
  if (png_get_eXIf_1(png, info, &exifLength, &exif)) metadata.exif.assign(exif, exif + exifLength);
  png_textp texts = nullptr;
  const int count = png_get_text(png, info, &texts, nullptr);
  for (int i = 0; i < count; ++i) {
    if (std::strcmp(texts[i].key, kXmpKeyword) == 0 && texts[i].text != nullptr) {
      metadata.xmp.assign(texts[i].text, texts[i].compression >= PNG_ITXT_COMPRESSION_NONE
                                             ? texts[i].itxt_length
                                             : texts[i].text_length);
    }
  }
  png_uint_32 resX = 0, resY = 0;
  int unit = 0;
  if (png_get_pHYs(png, info, &resX, &resY, &unit) && unit == PNG_RESOLUTION_METER) {
    metadata.resolutionX = resX * 0.0254;
    metadata.resolutionY = resY * 0.0254;
  }
  return true;
}

std::string Reason(const PngContext& context, const char* what) {
  if (context.inputOutput) return context.message;
  return std::string(what) + (context.message[0] ? context.message : "unknown error");
}

}  // namespace

bool DecodePng(std::FILE* file, DecodedImage* image, std::string* error) {
  PngContext context = {file, {0}, false};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &context, OnError, OnWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    *error = "out of memory";
    return false;
  }
  png_set_read_fn(png, &context, ReadBytes);
  error->clear();
  const bool ok = ReadRows(png, info, image, error);
  png_destroy_read_struct(&png, &info, nullptr);
  if (!ok && error->empty()) *error = Reason(context, "corrupt PNG: ");
  image->format = FileFormat::png;
  return ok;
}
