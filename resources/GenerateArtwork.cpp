// hushgrain-artwork FOLDER
// Draws the module's pictures and writes them into FOLDER: Splash.bmp (the about box's picture,
// bitmap 16000), Bands.bmp (the dialog's left-edge strip, bitmap 16001) and Logo.ico (the logo
// banner, icon group 16002). Every pixel comes from the shapes below, sampled 4 x 4 times and
// mapped to the nearest colour of the picture's palette, so that the files come out the same
// byte for byte on every run; the committed files are this program's output.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Colour {
  int32_t r, g, b;
};

constexpr Colour kYellow{255, 214, 66};
constexpr Colour kDarkGrey{66, 66, 66};
constexpr Colour kBackground{238, 238, 238};

// What a sample of a picture shows: one of three inks.
enum Ink : int32_t { kInkBackground, kInkDark, kInkYellow, kInkCount };

constexpr int32_t kSubsamples = 4;  // per pixel and direction
constexpr int32_t kSamplesPerPixel = kSubsamples * kSubsamples;

Colour Mix(Colour a, Colour b, int32_t weightB, int32_t total) {
  auto channel = [&](int32_t x, int32_t y) {
    return (x * (total - weightB) + y * weightB + total / 2) / total;
  };
  return Colour{channel(a.r, b.r), channel(a.g, b.g), channel(a.b, b.b)};
}

// A picture of palette indexes, top row first.
struct IndexedPicture {
  int32_t width = 0, height = 0;
  std::vector<Colour> palette;
  std::vector<uint8_t> pixels;
};

int32_t NearestEntry(const std::vector<Colour>& palette, Colour c) {
  int32_t best = 0, bestDistance = INT32_MAX;
  for (size_t i = 0; i < palette.size(); ++i) {
    const int32_t dr = palette[i].r - c.r, dg = palette[i].g - c.g, db = palette[i].b - c.b;
    const int32_t distance = dr * dr + dg * dg + db * db;
    if (distance < bestDistance) best = int32_t(i), bestDistance = distance;
  }
  return best;
}

// Samples `inkAt` (a function of the sample position in pixels) 16 times per pixel, mixes the
// inks' colours by their share and stores the nearest palette entry.
template <typename InkAt>
void Render(IndexedPicture& picture, const Colour (&inks)[kInkCount], InkAt inkAt) {
  picture.pixels.assign(size_t(picture.width) * picture.height, 0);
  for (int32_t y = 0; y < picture.height; ++y) {
    for (int32_t x = 0; x < picture.width; ++x) {
      int32_t counts[kInkCount] = {};
      for (int32_t sy = 0; sy < kSubsamples; ++sy) {
        for (int32_t sx = 0; sx < kSubsamples; ++sx) {
          const double px = x + (sx + 0.5) / kSubsamples, py = y + (sy + 0.5) / kSubsamples;
          ++counts[inkAt(px, py)];
        }
      }
      Colour sum{0, 0, 0};
      for (int32_t i = 0; i < kInkCount; ++i) {
        sum.r += inks[i].r * counts[i];
        sum.g += inks[i].g * counts[i];
        sum.b += inks[i].b * counts[i];
      }
      const Colour mixed{(sum.r + kSamplesPerPixel / 2) / kSamplesPerPixel,
                         (sum.g + kSamplesPerPixel / 2) / kSamplesPerPixel,
                         (sum.b + kSamplesPerPixel / 2) / kSamplesPerPixel};
      picture.pixels[size_t(y) * picture.width + x] =
          uint8_t(NearestEntry(picture.palette, mixed));
    }
  }
}

// Diagonal bands, yellow and dark grey, 28 rows a period, running down and to the left.
constexpr double kBandPeriod = 28.0;
Ink BandInk(double x, double y) {
  const double t = std::fmod(x + y, kBandPeriod);
  return t < kBandPeriod / 2 ? kInkYellow : kInkDark;
}

// A 5 x 9 pixel font: cap height 7, x-height 5, descenders 2. Only the characters we letter.
struct Glyph {
  char c;
  const char* rows[9];
};

constexpr Glyph kFont[] = {
    {' ', {".....", ".....", ".....", ".....", ".....", ".....", ".....", ".....", "....."}},
    {'B', {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####.", ".....", "....."}},
    {'G', {".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".###.", ".....", "....."}},
    {'H', {"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#", ".....", "....."}},
    {'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#", ".....", "....."}},
    {'a', {".....", ".....", ".###.", "....#", ".####", "#...#", ".####", ".....", "....."}},
    {'c', {".....", ".....", ".###.", "#....", "#....", "#...#", ".###.", ".....", "....."}},
    {'d', {"....#", "....#", ".##.#", "#..##", "#...#", "#...#", ".####", ".....", "....."}},
    {'e', {".....", ".....", ".###.", "#...#", "#####", "#....", ".###.", ".....", "....."}},
    {'g', {".....", ".....", ".####", "#...#", "#...#", ".####", "....#", "....#", ".###."}},
    {'h', {"#....", "#....", "#.##.", "##..#", "#...#", "#...#", "#...#", ".....", "....."}},
    {'i', {"..#..", ".....", ".##..", "..#..", "..#..", "..#..", ".###.", ".....", "....."}},
    {'k', {"#....", "#....", "#..#.", "#.#..", "##...", "#.#..", "#..#.", ".....", "....."}},
    {'l', {".##..", "..#..", "..#..", "..#..", "..#..", "..#..", ".###.", ".....", "....."}},
    {'n', {".....", ".....", "#.##.", "##..#", "#...#", "#...#", "#...#", ".....", "....."}},
    {'o', {".....", ".....", ".###.", "#...#", "#...#", "#...#", ".###.", ".....", "....."}},
    {'p', {".....", ".....", "####.", "#...#", "#...#", "####.", "#....", "#....", "#...."}},
    {'r', {".....", ".....", "#.##.", "##..#", "#....", "#....", "#....", ".....", "....."}},
    {'s', {".....", ".....", ".####", "#....", ".###.", "....#", "####.", ".....", "....."}},
    {'t', {".#...", ".#...", "###..", ".#...", ".#...", ".#..#", "..##.", ".....", "....."}},
    {'u', {".....", ".....", "#...#", "#...#", "#...#", "#..##", ".##.#", ".....", "....."}},
    {'y', {".....", ".....", "#...#", "#...#", "#...#", ".####", "....#", "....#", ".###."}},
    {',', {".....", ".....", ".....", ".....", ".....", ".##..", ".##..", "..#..", ".#..."}},
};
constexpr int32_t kGlyphWidth = 5, kGlyphHeight = 9, kGlyphAdvance = 6;

const Glyph* FindGlyph(char c) {
  for (const Glyph& glyph : kFont) {
    if (glyph.c == c) return &glyph;
  }
  std::fprintf(stderr, "hushgrain-artwork: no glyph for '%c'\n", c);
  return &kFont[0];
}

// A line of text at (left, top), each font pixel a square of `scale` pixels.
struct Lettering {
  std::string text;
  double left, top, scale;

  double Width() const { return (double(text.size()) * kGlyphAdvance - 1) * scale; }

  bool Covers(double x, double y) const {
    const double gx = (x - left) / scale, gy = (y - top) / scale;
    if (gx < 0 || gy < 0 || gy >= kGlyphHeight) return false;
    const int32_t cell = int32_t(gx) / kGlyphAdvance, column = int32_t(gx) % kGlyphAdvance;
    if (cell >= int32_t(text.size()) || column >= kGlyphWidth) return false;
    return FindGlyph(text[size_t(cell)])->rows[int32_t(gy)][column] == '#';
  }
};

// A gear: a disc with teeth at twelve directions 30 degrees apart, a yellow hub and a hole.
struct Gear {
  double cx, cy;
  double bodyRadius, toothRadius, toothHalfWidth, hubRadius, holeRadius;

  Ink InkAt(double x, double y) const {
    const double dx = x - cx, dy = y - cy;
    const double r2 = dx * dx + dy * dy;
    if (r2 < holeRadius * holeRadius) return kInkBackground;
    if (r2 < hubRadius * hubRadius) return kInkYellow;
    if (r2 < bodyRadius * bodyRadius) return kInkDark;
    if (r2 >= toothRadius * toothRadius) return kInkBackground;
    // The cosines and sines of the multiples of 30 degrees, exactly as the one square root.
    const double h = std::sqrt(3.0) / 2;
    const double directions[6][2] = {{1, 0}, {h, 0.5}, {0.5, h}, {0, 1}, {-0.5, h}, {-h, 0.5}};
    for (const auto& u : directions) {
      const double across = dx * u[1] - dy * u[0];
      if (across <= toothHalfWidth && across >= -toothHalfWidth) return kInkDark;
    }
    return kInkBackground;
  }
};

// Bitmap 16001: 20 x 800 pixels, 16 colours from dark grey to yellow.
IndexedPicture DrawBands() {
  IndexedPicture picture;
  picture.width = 20;
  picture.height = 800;
  for (int32_t i = 0; i < 16; ++i) picture.palette.push_back(Mix(kDarkGrey, kYellow, i, 15));
  const Colour inks[kInkCount] = {kBackground, kDarkGrey, kYellow};
  Render(picture, inks, BandInk);
  return picture;
}

// Bitmap 16000: 425 x 250 pixels, 64 colours: the band ramp, then dark grey to the background
// and yellow to the background, so that every edge of the picture has its own in-between tones.
IndexedPicture DrawSplash() {
  IndexedPicture picture;
  picture.width = 425;
  picture.height = 250;
  for (int32_t i = 0; i < 16; ++i) picture.palette.push_back(Mix(kDarkGrey, kYellow, i, 15));
  for (int32_t i = 1; i <= 24; ++i) picture.palette.push_back(Mix(kDarkGrey, kBackground, i, 24));
  for (int32_t i = 1; i <= 24; ++i) picture.palette.push_back(Mix(kYellow, kBackground, i, 24));

  const double stripeWidth = 20;
  const Lettering title{"Hushgrain", 48, 18, 5};
  const Lettering motto{"Reduces noise, keeps the edges", 48, 214, 2};
  const Gear gear{335, 132, 54, 72, 9, 30, 13};
  const Gear pinion{236, 158, 24, 34, 5, 12, 5};
  const Colour inks[kInkCount] = {kBackground, kDarkGrey, kYellow};
  Render(picture, inks, [&](double x, double y) {
    if (x < stripeWidth) return BandInk(x, y);
    if (title.Covers(x, y) || motto.Covers(x, y)) return kInkDark;
    const Ink ink = gear.InkAt(x, y);
    return ink != kInkBackground ? ink : pinion.InkAt(x, y);
  });
  return picture;
}

// Icon group 16002: a 132 x 16 banner in 16 greys, the name in light grey on dark grey with a
// yellow-grey rule under it.
IndexedPicture DrawLogo() {
  IndexedPicture picture;
  picture.width = 132;
  picture.height = 16;
  const Colour black{24, 24, 24};
  for (int32_t i = 0; i < 16; ++i) picture.palette.push_back(Mix(black, kBackground, i, 15));
  const Lettering name{"Hushgrain", 0, 1.5, 1.5};
  const double left = (picture.width - name.Width()) / 2;
  const Lettering placed{name.text, left, name.top, name.scale};
  const Colour inks[kInkCount] = {Mix(black, kBackground, 3, 15), kBackground,
                                  Mix(black, kBackground, 9, 15)};
  Render(picture, inks, [&](double x, double y) {
    if (placed.Covers(x, y)) return kInkDark;
    if (y >= 14 && y < 15 && x >= 2 && x < picture.width - 2) return kInkYellow;
    return kInkBackground;
  });
  return picture;
}

void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

int32_t BitsPerPixel(const IndexedPicture& picture) { return picture.palette.size() > 16 ? 8 : 4; }
int32_t RowBytes(int32_t width, int32_t bits) { return (width * bits + 31) / 32 * 4; }

// The device-independent bitmap: header, palette and rows bottom first. `heightFactor` is 2 for
// an icon, whose header counts the colour rows and the mask rows together.
std::vector<uint8_t> DeviceIndependentBitmap(const IndexedPicture& picture, int32_t heightFactor) {
  const int32_t bits = BitsPerPixel(picture);
  const int32_t rowBytes = RowBytes(picture.width, bits);
  std::vector<uint8_t> out;
  Put32(out, 40);
  Put32(out, uint32_t(picture.width));
  Put32(out, uint32_t(picture.height * heightFactor));
  Put16(out, 1);
  Put16(out, uint32_t(bits));
  Put32(out, 0);  // no compression
  Put32(out, uint32_t(rowBytes * picture.height));
  Put32(out, 2835);  // 72 dpi
  Put32(out, 2835);
  Put32(out, uint32_t(picture.palette.size()));
  Put32(out, 0);
  for (const Colour& c : picture.palette) {
    out.push_back(uint8_t(c.b));
    out.push_back(uint8_t(c.g));
    out.push_back(uint8_t(c.r));
    out.push_back(0);
  }
  for (int32_t y = picture.height - 1; y >= 0; --y) {
    std::vector<uint8_t> row(size_t(rowBytes), 0);
    for (int32_t x = 0; x < picture.width; ++x) {
      const uint8_t index = picture.pixels[size_t(y) * picture.width + x];
      if (bits == 8) {
        row[size_t(x)] = index;
      } else {
        row[size_t(x / 2)] |= uint8_t(x % 2 == 0 ? index << 4 : index);
      }
    }
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

std::vector<uint8_t> BitmapFile(const IndexedPicture& picture) {
  const std::vector<uint8_t> dib = DeviceIndependentBitmap(picture, 1);
  const uint32_t headerBytes = 14 + 40 + 4 * uint32_t(picture.palette.size());
  std::vector<uint8_t> out = {'B', 'M'};
  Put32(out, uint32_t(14 + dib.size()));
  Put32(out, 0);
  Put32(out, headerBytes);
  out.insert(out.end(), dib.begin(), dib.end());
  return out;
}

// An icon file of one image, wholly opaque: an all-zero mask after the colour rows.
std::vector<uint8_t> IconFile(const IndexedPicture& picture) {
  std::vector<uint8_t> image = DeviceIndependentBitmap(picture, 2);
  image.resize(image.size() + size_t(RowBytes(picture.width, 1)) * picture.height, 0);
  std::vector<uint8_t> out;
  Put16(out, 0);
  Put16(out, 1);  // an icon
  Put16(out, 1);  // one image
  out.push_back(uint8_t(picture.width));
  out.push_back(uint8_t(picture.height));
  out.push_back(uint8_t(picture.palette.size()));
  out.push_back(0);
  Put16(out, 1);
  Put16(out, uint32_t(BitsPerPixel(picture)));
  Put32(out, uint32_t(image.size()));
  Put32(out, 6 + 16);
  out.insert(out.end(), image.begin(), image.end());
  return out;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    std::perror(path.c_str());
    return false;
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: hushgrain-artwork FOLDER\n"
               "  writes Splash.bmp, Bands.bmp and Logo.ico into FOLDER\n",
               stderr);
    return 2;
  }
  const std::string folder = std::string(argv[1]) + "/";
  const bool written = WriteFile(folder + "Splash.bmp", BitmapFile(DrawSplash())) &&
                       WriteFile(folder + "Bands.bmp", BitmapFile(DrawBands())) &&
                       WriteFile(folder + "Logo.ico", IconFile(DrawLogo()));
  return written ? 0 : 1;
}
