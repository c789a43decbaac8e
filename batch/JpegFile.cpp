// JPEG through libjpeg(-turbo), 8-bit RGB. Errors, and warnings of damaged data too (a truncated
// file only gives a warning and grey rows), leave the library by longjmp; the functions that set
// the jump point hold no objects with destructors.
#include <cstdio>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>
#include <jerror.h>

#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "batch/ImageFiles.h"

namespace {

struct JpegError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void OnError(j_common_ptr info) {
  auto* error = reinterpret_cast<JpegError*>(info->err);
  (*info->err->format_message)(info, error->message);
  std::longjmp(error->jump, 1);
}

// Level -1 is a warning. Those about damaged or missing image data fail the file, since the
// library would fill the gap with grey; an unknown JFIF revision or Adobe transform code and a
// damaged ICC marker (the profile is then left out) do not.
void OnMessage(j_common_ptr info, int level) {
  if (level >= 0) return;
  switch (info->err->msg_code) {
    case JWRN_ADOBE_XFORM:
    case JWRN_JFIF_MAJOR:
    case JWRN_BOGUS_ICC:
      return;
    default:
      OnError(info);
  }
}

// The library's error manager with our handlers, for a compress or decompress struct's err.
jpeg_error_mgr* StartErrors(JpegError* failure) {
  std::memset(failure, 0, sizeof *failure);
  jpeg_error_mgr* manager = jpeg_std_error(&failure->manager);
  manager->error_exit = OnError;
  manager->emit_message = OnMessage;
  return manager;
}

constexpr char kExifHeader[] = "Exif\0";                          // 6 bytes with the terminator
constexpr char kXmpHeader[] = "http://ns.adobe.com/xap/1.0/";  // 29 bytes with the terminator

bool StartsWith(const jpeg_saved_marker_ptr marker, const char* header, size_t length) {
  return marker->data_length >= length && std::memcmp(marker->data, header, length) == 0;
}

bool ReadRows(jpeg_decompress_struct* info, JpegError* failure, std::FILE* file,
              DecodedImage* image, std::string* error) {
  if (setjmp(failure->jump)) return false;
  jpeg_create_decompress(info);
  jpeg_stdio_src(info, file);
  jpeg_save_markers(info, JPEG_APP0 + 1, 0xFFFF);
  jpeg_save_markers(info, JPEG_APP0 + 2, 0xFFFF);
  jpeg_read_header(info, TRUE);
  if (info->jpeg_color_space == JCS_GRAYSCALE) {
    *error = "a grey image: the filter works on RGB images (convert it to RGB first)";
    return false;
  }
  if (info->jpeg_color_space == JCS_CMYK || info->jpeg_color_space == JCS_YCCK) {
    *error = "a CMYK JPEG: the filter works on RGB images";
    return false;
  }
  info->out_color_space = JCS_RGB;
  jpeg_calc_output_dimensions(info);
  ImageShape shape;
  shape.width = int32_t(info->output_width);
  shape.height = int32_t(info->output_height);
  shape.channels = 3;
  shape.depth = 8;
  if (!AllocatePadded(shape, &image->pixels, error)) return false;
  jpeg_start_decompress(info);
  while (info->output_scanline < info->output_height) {
    const int32_t y = int32_t(info->output_scanline);
    JSAMPROW row = image->pixels.Row(y);
    jpeg_read_scanlines(info, &row, 1);
    FinishDecodedRow(image->pixels, y);
  }
  FillMarginRows(image->pixels);

  ImageMetadata& metadata = image->metadata;
  for (jpeg_saved_marker_ptr marker = info->marker_list; marker; marker = marker->next) {
    if (marker->marker != JPEG_APP0 + 1) continue;
    if (StartsWith(marker, kExifHeader, 6)) {
      metadata.exif.assign(marker->data + 6, marker->data + marker->data_length);
    } else if (StartsWith(marker, kXmpHeader, sizeof kXmpHeader)) {
      metadata.xmp.assign(reinterpret_cast<const char*>(marker->data) + sizeof kXmpHeader,
                          marker->data_length - sizeof kXmpHeader);
    }
  }
  JOCTET* profile = nullptr;
  unsigned int profileLength = 0;
  if (jpeg_read_icc_profile(info, &profile, &profileLength)) {
    metadata.icc.assign(profile, profile + profileLength);
    std::free(profile);
  }
  if (info->saw_JFIF_marker && info->X_density > 0 && info->Y_density > 0 &&
      (info->density_unit == 1 || info->density_unit == 2)) {
    const double scale = info->density_unit == 1 ? 1.0 : 2.54;
    metadata.resolutionX = info->X_density * scale;
    metadata.resolutionY = info->Y_density * scale;
  }
  jpeg_finish_decompress(info);
  return true;
}

bool WriteRows(jpeg_compress_struct* info, JpegError* failure, std::FILE* file,
               const PackedImage& image, const ImageMetadata& metadata, int32_t quality) {
  if (setjmp(failure->jump)) return false;
  jpeg_create_compress(info);
  jpeg_stdio_dest(info, file);
  info->image_width = JDIMENSION(image.shape.width);
  info->image_height = JDIMENSION(image.shape.height);
  info->input_components = 3;
  info->in_color_space = JCS_RGB;
  jpeg_set_defaults(info);
  jpeg_set_quality(info, quality, TRUE);
  if (metadata.resolutionX > 0 && metadata.resolutionY > 0 && metadata.resolutionX < 65536 &&
      metadata.resolutionY < 65536) {
    info->density_unit = 1;
    info->X_density = UINT16(std::lround(metadata.resolutionX));
    info->Y_density = UINT16(std::lround(metadata.resolutionY));
  }
  jpeg_start_compress(info, TRUE);
  // A marker holds at most 65533 bytes; larger EXIF or XMP blocks have no place in a JPEG.
  if (!metadata.exif.empty() && metadata.exif.size() + 6 <= 65533) {
    jpeg_write_m_header(info, JPEG_APP0 + 1, unsigned(metadata.exif.size() + 6));
    for (int i = 0; i < 6; ++i) jpeg_write_m_byte(info, kExifHeader[i]);
    for (uint8_t byte : metadata.exif) jpeg_write_m_byte(info, byte);
  }
  if (!metadata.xmp.empty() && metadata.xmp.size() + sizeof kXmpHeader <= 65533) {
    jpeg_write_m_header(info, JPEG_APP0 + 1, unsigned(metadata.xmp.size() + sizeof kXmpHeader));
    for (char c : kXmpHeader) jpeg_write_m_byte(info, c);
    for (char c : metadata.xmp) jpeg_write_m_byte(info, c);
  }
  if (!metadata.icc.empty()) {
    jpeg_write_icc_profile(info, metadata.icc.data(), unsigned(metadata.icc.size()));
  }
  for (int32_t y = 0; y < image.shape.height; ++y) {
    JSAMPROW row = image.Row(y);
    jpeg_write_scanlines(info, &row, 1);
  }
  jpeg_finish_compress(info);
  return true;
}

}  // namespace

bool DecodeJpeg(std::FILE* file, DecodedImage* image, std::string* error) {
  jpeg_decompress_struct info;
  JpegError failure;
  std::memset(&info, 0, sizeof info);
  info.err = StartErrors(&failure);
  error->clear();
  const bool ok = ReadRows(&info, &failure, file, image, error);
  jpeg_destroy_decompress(&info);
  if (!ok && error->empty()) *error = std::string("corrupt JPEG: ") + failure.message;
  image->format = FileFormat::jpeg;
  return ok;
}

bool EncodeJpeg(std::FILE* file, const PackedImage& image, const ImageMetadata& metadata,
                int32_t quality, std::string* error) {
  jpeg_compress_struct info;
  JpegError failure;
  std::memset(&info, 0, sizeof info);
  info.err = StartErrors(&failure);
  const bool ok = WriteRows(&info, &failure, file, image, metadata, quality);
  jpeg_destroy_compress(&info);
  if (!ok) *error = std::string("JPEG encoder: ") + failure.message;
  return ok;
}
