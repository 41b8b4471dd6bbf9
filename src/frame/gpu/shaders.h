/*
 * Holds the GLSL text that draws boxes, shadows, underlines and atlas sprites, split into pieces
 * that only compile once joined. The common piece has to come first, and the vertex helpers have
 * to precede any vertex stage that calls them. A vertex stage places a quad per instance and
 * passes what its fragment stage needs as flat values, so names and types must agree between the
 * two. Apart from plain rectangles, the fragment stages drop pixels outside the clip and work out
 * coverage mathematically, without relying on multisampling. Colours leave as premultiplied alpha.
 */
#pragma once

// GLSL ES 3.00 sources of the renderer's pipelines. Every instance carries its bounds and its
// clip rectangle in device pixels (y down); a unit quad is made from gl_VertexID.

namespace frame::gpu::shaders {

// The version directive must open the whole shader source, so the string starts with it, without a
// newline before it. In a 200 by 100 viewport the point (50, 25) maps to (-0.5, 0.5), since y is
// flipped. The clip test is half-open: a clip at x 10 with width 5 keeps 10.5 to 14.5 and drops
// 15, so touching clips never share a pixel. rounded_box gives a signed distance, negative inside.
// Exactly on the edge it is 0 and the coverage 0.5; half a pixel further in, the coverage reaches
// 1.
inline constexpr const char* kCommon = R"(#version 300 es
precision highp float;
uniform vec2 u_viewport;
vec4 to_clip_space(vec2 p) { return vec4(p.x / u_viewport.x * 2.0 - 1.0, 1.0 - p.y / u_viewport.y * 2.0, 0.0, 1.0); }
vec4 premultiply(vec4 c) { return vec4(c.rgb * c.a, c.a); }
bool outside(vec2 p, vec4 clip) {
  return p.x < clip.x || p.y < clip.y || p.x >= clip.x + clip.z || p.y >= clip.y + clip.w;
}
float corner_radius(vec2 p, vec2 center, vec4 r) {
  return p.x < center.x ? (p.y < center.y ? r.x : r.w) : (p.y < center.y ? r.y : r.z);
}
float rounded_box(vec2 p, vec2 center, vec2 half_size, float r) {
  vec2 q = abs(p - center) - half_size + r;
  return length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - r;
}
// How much of the pixel at p the box with these corner radii covers.
float box_cover(vec2 p, vec4 bounds, vec4 radii) {
  vec2 center = bounds.xy + bounds.zw * 0.5;
  return clamp(0.5 - rounded_box(p, center, bounds.zw * 0.5, corner_radius(p, center, radii)), 0.0, 1.0);
}
)";

// These helpers read gl_VertexID, which exists only in vertex stages, so they stay out of the
// common piece. Vertices 0 to 3 give (0,0), (1,0), (0,1) and (1,1), the order of a triangle strip.
// When box and clip don't meet, max(a, b) collapses the quad instead of turning it inside out: a
// box from 0 to 10 with a clip starting at 20 yields 20 for both edges and draws nothing.
// turned_corner doesn't cut to the clip, so its users depend on the per-pixel test. Positive
// angles turn clockwise on screen, because y points down.
inline constexpr const char* kVertexCommon = R"(
vec2 unit_corner() { return vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1)); }
// This vertex's corner of the box from lo to hi, cut to the clip rectangle.
vec2 clipped_corner(vec2 lo, vec2 hi, vec4 clip) {
  vec2 a = max(lo, clip.xy);
  vec2 b = min(hi, clip.xy + clip.zw);
  return mix(a, max(a, b), unit_corner());
}
// This vertex's corner of `bounds` turned by `angle` about its centre.
vec2 turned_corner(vec4 bounds, float angle) {
  vec2 offset = (unit_corner() - 0.5) * bounds.zw;
  float c = cos(angle), s = sin(angle);
  return bounds.xy + bounds.zw * 0.5 + vec2(offset.x * c - offset.y * s, offset.x * s + offset.y * c);
}
)";

// ---- Quads: rounded boxes with a fill (colour or linear gradient) and per-side borders.
inline constexpr const char* kQuadVertex = R"(
layout(location = 0) in vec4 a_bounds;
layout(location = 1) in vec4 a_clip;
layout(location = 2) in vec4 a_fill0;
layout(location = 3) in vec4 a_fill1;
layout(location = 4) in vec4 a_gradient;  // kind (0 colour, 1 linear), angle in radians, from, to
layout(location = 5) in vec4 a_widths;    // top, right, bottom, left
layout(location = 6) in vec4 a_border_top;
layout(location = 7) in vec4 a_border_right;
layout(location = 8) in vec4 a_border_bottom;
layout(location = 9) in vec4 a_border_left;
layout(location = 10) in vec4 a_radii;    // top-left, top-right, bottom-right, bottom-left
layout(location = 11) in vec4 a_misc;     // dashed
out vec2 v_pos;
flat out vec4 v_bounds, v_clip, v_fill0, v_fill1, v_gradient, v_widths, v_bt, v_br, v_bb, v_bl, v_radii, v_misc;
void main() {
  vec2 p = clipped_corner(a_bounds.xy - 1.0, a_bounds.xy + a_bounds.zw + 1.0, a_clip);
  v_pos = p;
  v_bounds = a_bounds; v_clip = a_clip; v_fill0 = a_fill0; v_fill1 = a_fill1; v_gradient = a_gradient;
  v_widths = a_widths; v_bt = a_border_top; v_br = a_border_right; v_bb = a_border_bottom; v_bl = a_border_left;
  v_radii = a_radii; v_misc = a_misc;
  gl_Position = to_clip_space(p);
}
)";

// Gradient angle 0 points up and a quarter turn points right. The length is the box's extent along
// that direction, so t runs from 0 to 1 across it: 25 pixels into a box 100 wide gives 0.25. Inner
// corners lose the thicker of their two adjoining borders, and borders that use up the box leave
// no fill. Sides of zero width get a huge distance so they aren't picked while another side has
// width. The dash period is rounded to fit whole dashes: width 2 on an outline of 100 wants 8,
// gets 13 dashes of about 7.7, and closes without a seam.
inline constexpr const char* kQuadFragment = R"(
in vec2 v_pos;
flat in vec4 v_bounds, v_clip, v_fill0, v_fill1, v_gradient, v_widths, v_bt, v_br, v_bb, v_bl, v_radii, v_misc;
out vec4 frag;
const float PI = 3.14159265;

vec4 fill_at(vec2 p) {
  if (v_gradient.x < 0.5) return premultiply(v_fill0);
  float a = v_gradient.y;
  vec2 dir = vec2(sin(a), -cos(a));
  vec2 s = v_bounds.zw;
  float len = abs(s.x * dir.x) + abs(s.y * dir.y);
  float t = dot(p - (v_bounds.xy + s * 0.5), dir) / max(len, 0.001) + 0.5;
  float f = clamp((t - v_gradient.z) / max(v_gradient.w - v_gradient.z, 0.00001), 0.0, 1.0);
  return mix(premultiply(v_fill0), premultiply(v_fill1), f);
}

// How far along the outline (clockwise from the top-left corner's end) the point lies, and
// the outline's length.
float outline_position(vec2 p, out float total) {
  vec2 q = p - v_bounds.xy;
  vec2 s = v_bounds.zw;
  vec4 r = v_radii;
  float top = max(s.x - r.x - r.y, 0.0), right = max(s.y - r.y - r.z, 0.0);
  float bottom = max(s.x - r.z - r.w, 0.0), left = max(s.y - r.w - r.x, 0.0);
  float a0 = 0.5 * PI * r.x, a1 = 0.5 * PI * r.y, a2 = 0.5 * PI * r.z, a3 = 0.5 * PI * r.w;
  float o1 = top, o2 = o1 + a1 + right, o3 = o2 + a2 + bottom, o4 = o3 + a3 + left;
  total = o4 + a0;
  vec2 v;
  if (q.x < r.x && q.y < r.x) { v = q - vec2(r.x); return o4 + atan(-v.y, -v.x) / (0.5 * PI) * a0; }
  if (q.x > s.x - r.y && q.y < r.y) { v = q - vec2(s.x - r.y, r.y); return o1 + atan(v.x, -v.y) / (0.5 * PI) * a1; }
  if (q.x > s.x - r.z && q.y > s.y - r.z) { v = q - (s - vec2(r.z)); return o2 + atan(v.y, v.x) / (0.5 * PI) * a2; }
  if (q.x < r.w && q.y > s.y - r.w) { v = q - vec2(r.w, s.y - r.w); return o3 + atan(-v.x, v.y) / (0.5 * PI) * a3; }
  float dt = q.y, dr = s.x - q.x, db = s.y - q.y, dl = q.x;
  float m = min(min(dt, dr), min(db, dl));
  if (m == dt) return q.x - r.x;
  if (m == dr) return o1 + a1 + (q.y - r.y);
  if (m == db) return o2 + a2 + (s.x - r.z - q.x);
  return o3 + a3 + (s.y - r.w - q.y);
}

void main() {
  if (outside(v_pos, v_clip)) discard;
  float alpha = box_cover(v_pos, v_bounds, v_radii);
  if (alpha <= 0.0) discard;
  vec4 color = fill_at(v_pos);
  vec4 w = v_widths;
  if (w.x + w.y + w.z + w.w > 0.0) {
    vec2 lo = v_bounds.xy + vec2(w.w, w.x);
    vec2 hi = v_bounds.xy + v_bounds.zw - vec2(w.y, w.z);
    vec2 ic = (lo + hi) * 0.5;
    vec2 ih = (hi - lo) * 0.5;
    vec4 inner_radii = max(v_radii - vec4(max(w.x, w.w), max(w.x, w.y), max(w.z, w.y), max(w.z, w.w)), 0.0);
    float inside = 0.0;
    if (ih.x > 0.0 && ih.y > 0.0) {
      inside = clamp(0.5 - rounded_box(v_pos, ic, ih, corner_radius(v_pos, ic, inner_radii)), 0.0, 1.0);
    }
    // The side whose edge is nearest in units of its own width gives the colour.
    vec2 q = v_pos - v_bounds.xy;
    float big = 1e9;
    float dt = w.x > 0.0 ? q.y / w.x : big;
    float dr = w.y > 0.0 ? (v_bounds.z - q.x) / w.y : big;
    float db = w.z > 0.0 ? (v_bounds.w - q.y) / w.z : big;
    float dl = w.w > 0.0 ? q.x / w.w : big;
    float m = min(min(dt, dr), min(db, dl));
    vec4 side = m == dt ? v_bt : m == dr ? v_br : m == db ? v_bb : v_bl;
    float side_width = m == dt ? w.x : m == dr ? w.y : m == db ? w.z : w.w;
    vec4 border = premultiply(side);
    if (v_misc.x > 0.5) {
      // Dashes twice as long as the border is wide, with equal gaps, fitted to the outline.
      float total;
      float t = outline_position(v_pos, total);
      float period = 4.0 * max(side_width, 1.0);
      period = total / max(1.0, floor(total / period + 0.5));
      float u = mod(t, period);
      float half_period = 0.5 * period;
      float edge = u < half_period ? min(u, half_period - u) : -min(u - half_period, period - u);
      border *= clamp(edge + 0.5, 0.0, 1.0);
    }
    color = mix(border, color, inside);
  }
  frag = color * alpha;
}
)";

// Quads of one colour without borders, which are most of a frame's pixels: the same vertex
// stage and instance layout, without the gradient and border steps. A software rasteriser runs
// every step of a shader for every pixel, also those a quad's flags skip.
inline constexpr const char* kPlainQuadFragment = R"(
in vec2 v_pos;
flat in vec4 v_bounds, v_clip, v_fill0, v_radii;
out vec4 frag;
void main() {
  if (outside(v_pos, v_clip)) discard;
  float alpha = box_cover(v_pos, v_bounds, v_radii);
  if (alpha <= 0.0) discard;
  frag = premultiply(v_fill0) * alpha;
}
)";

// Filled rectangles on whole device pixels, without corners: the vertices are the visible
// rectangle itself, so the rasteriser covers exactly its pixels and the fragment stage only
// writes the colour (premultiplied once per vertex).
inline constexpr const char* kRectVertex = R"(
layout(location = 0) in vec4 a_rect;   // visible part, whole device pixels
layout(location = 1) in vec4 a_color;  // straight alpha
flat out vec4 v_color;
void main() {
  v_color = premultiply(a_color);
  gl_Position = to_clip_space(a_rect.xy + a_rect.zw * unit_corner());
}
)";

// There is no clip test, coverage or discard here, so the rectangle must already be cut to its
// clip and lie on whole pixels before it reaches the vertex stage; fractional edges would come out
// hard instead of blended. The colour arrives premultiplied and flat: white at alpha 0.5 comes in
// as 0.5 in all four channels. Multiplying by alpha again would darken it.
inline constexpr const char* kRectFragment = R"(
flat in vec4 v_color;
out vec4 frag;
void main() { frag = v_color; }
)";

// ---- Shadows: a rounded box blurred by a Gaussian (closed form along x, sampled along y).
inline constexpr const char* kShadowVertex = R"(
layout(location = 0) in vec4 a_bounds;
layout(location = 1) in vec4 a_clip;
layout(location = 2) in vec4 a_radii;
layout(location = 3) in vec4 a_color;
layout(location = 4) in vec4 a_params;  // sigma, inset, spread
out vec2 v_pos;
flat out vec4 v_bounds, v_clip, v_radii, v_color, v_params;
void main() {
  float reach = a_params.y > 0.5 ? 0.0 : 3.0 * a_params.x + 1.0;
  vec2 p = clipped_corner(a_bounds.xy - reach, a_bounds.xy + a_bounds.zw + reach, a_clip);
  v_pos = p;
  v_bounds = a_bounds; v_clip = a_clip; v_radii = a_radii; v_color = a_color; v_params = a_params;
  gl_Position = to_clip_space(p);
}
)";

// Each pixel sums four slices of the box within three sigma above and below it, cut to the box's
// height. Deep inside a tall box with sigma 2, the slices are 3 high and centred at -4.5, -1.5,
// 1.5 and 4.5. Each slice is blurred along x by an erf approximation, over a row narrowed where
// the corners curve. The vertex stage's reach uses the same three sigma, so change both together.
// The early return for tiny sigmas avoids dividing by zero. An inset shadow whose spread consumes
// the box has no hole and fills it.
inline constexpr const char* kShadowFragment = R"(
in vec2 v_pos;
flat in vec4 v_bounds, v_clip, v_radii, v_color, v_params;
out vec4 frag;

vec2 erf2(vec2 x) {
  vec2 s = sign(x), a = abs(x);
  x = 1.0 + (0.278393 + (0.230389 + 0.078108 * (a * a)) * a) * a;
  x *= x;
  return s - s / (x * x);
}
float gaussian(float x, float sigma) { return exp(-(x * x) / (2.0 * sigma * sigma)) / (2.50662827 * sigma); }
float blur_along_x(float x, float y, float sigma, float corner, vec2 half_size) {
  float delta = min(half_size.y - corner - abs(y), 0.0);
  float curved = half_size.x - corner + sqrt(max(0.0, corner * corner - delta * delta));
  vec2 integral = 0.5 + 0.5 * erf2((x + vec2(-curved, curved)) * (0.70710678 / sigma));
  return integral.y - integral.x;
}
// Coverage of the box (centre, half size, corner radius) blurred by sigma, at p.
float blurred_box(vec2 p, vec2 center, vec2 half_size, float corner, float sigma) {
  if (sigma < 0.01) return clamp(0.5 - rounded_box(p, center, half_size, corner), 0.0, 1.0);
  p -= center;
  float low = p.y - half_size.y, high = p.y + half_size.y;
  float start = clamp(-3.0 * sigma, low, high), end = clamp(3.0 * sigma, low, high);
  float step = (end - start) / 4.0;
  float y = start + step * 0.5;
  float value = 0.0;
  for (int i = 0; i < 4; i++) {
    value += blur_along_x(p.x, p.y - y, sigma, corner, half_size) * gaussian(y, sigma) * step;
    y += step;
  }
  return value;
}
void main() {
  if (outside(v_pos, v_clip)) discard;
  vec2 center = v_bounds.xy + v_bounds.zw * 0.5;
  vec2 half_size = v_bounds.zw * 0.5;
  float corner = min(corner_radius(v_pos, center, v_radii), min(half_size.x, half_size.y));
  float sigma = v_params.x;
  float a;
  if (v_params.y > 0.5) {
    // An inset ring: inside the box, outside the box drawn in by the spread and blurred.
    float inside = clamp(0.5 - rounded_box(v_pos, center, half_size, corner), 0.0, 1.0);
    vec2 inner = max(half_size - v_params.z, vec2(0.0));
    float inner_corner = max(corner - v_params.z, 0.0);
    float hole = inner.x > 0.0 && inner.y > 0.0 ? blurred_box(v_pos, center, inner, inner_corner, sigma) : 0.0;
    a = inside * (1.0 - hole);
  } else {
    a = blurred_box(v_pos, center, half_size, corner, sigma);
  }
  if (a <= 0.0) discard;
  frag = premultiply(v_color) * a;
}
)";

// ---- Underlines and strikethroughs, straight or wavy.
inline constexpr const char* kUnderlineVertex = R"(
layout(location = 0) in vec4 a_bounds;  // x, top, width, thickness
layout(location = 1) in vec4 a_clip;
layout(location = 2) in vec4 a_color;
layout(location = 3) in vec4 a_params;  // wavy
out vec2 v_pos;
flat out vec4 v_bounds, v_clip, v_color, v_params;
void main() {
  float reach = a_params.x > 0.5 ? 2.0 * a_bounds.w + 1.0 : 1.0;
  vec2 p = clipped_corner(vec2(a_bounds.x, a_bounds.y - reach),
                          vec2(a_bounds.x + a_bounds.z, a_bounds.y + a_bounds.w + reach), a_clip);
  v_pos = p;
  v_bounds = a_bounds; v_clip = a_clip; v_color = a_color; v_params = a_params;
  gl_Position = to_clip_space(p);
}
)";

// The wave's amplitude equals the thickness and its length is eight times that: thickness 2 swings
// 2 pixels each way every 16. Dividing the vertical distance by the slope term approximates the
// distance to the curve; without it the steep parts, where the divisor reaches about 1.27, would
// look fatter. The vertex stage's reach must still contain the wave if the amplitude grows. A
// straight line of thickness 1 with its top at 10 fills one pixel row; with its top at 10.5 it
// covers two rows by half. Only the straight form softens its ends.
inline constexpr const char* kUnderlineFragment = R"(
in vec2 v_pos;
flat in vec4 v_bounds, v_clip, v_color, v_params;
out vec4 frag;
void main() {
  if (outside(v_pos, v_clip)) discard;
  float thickness = v_bounds.w;
  float mid = v_bounds.y + thickness * 0.5;
  float a;
  if (v_params.x > 0.5) {
    float amplitude = thickness;
    float k = 6.2831853 / (thickness * 8.0);
    float x = v_pos.x - v_bounds.x;
    float y = mid + amplitude * sin(k * x);
    float slope = amplitude * k * cos(k * x);
    float distance = abs(v_pos.y - y) / sqrt(1.0 + slope * slope);
    a = clamp(thickness * 0.5 + 0.5 - distance, 0.0, 1.0);
  } else {
    a = clamp(thickness * 0.5 + 0.5 - abs(v_pos.y - mid), 0.0, 1.0) *
        clamp(min(v_pos.x - v_bounds.x, v_bounds.x + v_bounds.z - v_pos.x) + 0.5, 0.0, 1.0);
  }
  if (a <= 0.0) discard;
  frag = premultiply(v_color) * a;
}
)";

// ---- Sprites from an atlas page, turned about their centre.
inline constexpr const char* kSpriteVertex = R"(
layout(location = 0) in vec4 a_bounds;
layout(location = 1) in vec4 a_clip;
layout(location = 2) in vec4 a_uv;       // texels: x, y, width, height
layout(location = 3) in vec4 a_color;    // coverage sprites: the tint; colour sprites: opacity in x
layout(location = 4) in vec4 a_radii;
layout(location = 5) in vec4 a_params;   // rotation in radians
uniform vec2 u_atlas_size;
out vec2 v_pos;
out vec2 v_local;
out vec2 v_uv;
flat out vec4 v_uv_limits;
flat out vec4 v_bounds, v_clip, v_color, v_radii;
void main() {
  vec2 unit = unit_corner();
  vec2 p = turned_corner(a_bounds, a_params.x);
  v_pos = p;
  v_local = a_bounds.xy + unit * a_bounds.zw;
  v_uv = (a_uv.xy + unit * a_uv.zw) / u_atlas_size;
  // Filtering stays inside the tile: its outer texels are sampled no further out than their centres.
  v_uv_limits = vec4(a_uv.xy + 0.5, a_uv.xy + a_uv.zw - 0.5) / u_atlas_size.xyxy;
  v_bounds = a_bounds; v_clip = a_clip; v_color = a_color; v_radii = a_radii;
  gl_Position = to_clip_space(p);
}
)";

// Coverage sprites need no corner radii: a leaner stage for the many glyphs.
inline constexpr const char* kMonoSpriteVertex = R"(
layout(location = 0) in vec4 a_bounds;
layout(location = 1) in vec4 a_clip;
layout(location = 2) in vec4 a_uv;
layout(location = 3) in vec4 a_color;
layout(location = 4) in vec4 a_radii;
layout(location = 5) in vec4 a_params;
uniform vec2 u_atlas_size;
out vec2 v_pos;
out vec2 v_uv;
flat out vec4 v_uv_limits;
flat out vec4 v_clip, v_color;
void main() {
  vec2 unit = unit_corner();
  vec2 p = turned_corner(a_bounds, a_params.x);
  v_pos = p;
  v_uv = (a_uv.xy + unit * a_uv.zw) / u_atlas_size;
  v_uv_limits = vec4(a_uv.xy + 0.5, a_uv.xy + a_uv.zw - 0.5) / u_atlas_size.xyxy;
  v_clip = a_clip;
  v_color = premultiply(a_color);
  gl_Position = to_clip_space(p);
}
)";

// The atlas's red channel is the coverage, and it scales all four channels of a colour that the
// vertex stage has already premultiplied. The clamp keeps filtering off neighbouring tiles: a tile
// at texel 32 with width 16 is sampled from 32.5 to 47.5 at most. The clip test can't be dropped,
// because turned sprites are not cut to the clip in the vertex stage.
inline constexpr const char* kMonoSpriteFragment = R"(
in vec2 v_pos;
in vec2 v_uv;
flat in vec4 v_uv_limits;
flat in vec4 v_clip, v_color;
uniform sampler2D u_atlas;
out vec4 frag;
void main() {
  if (outside(v_pos, v_clip)) discard;
  float coverage = texture(u_atlas, clamp(v_uv, v_uv_limits.xy, v_uv_limits.zw)).r;
  if (coverage <= 0.0) discard;
  frag = v_color * coverage;
}
)";

// v_pos is the turned position, used for the clip, while v_local is the position before turning,
// used for the corners, so that rounding turns with the picture. In a 40 by 40 box at the origin
// turned a quarter, the top-left vertex has v_local (0, 0) but v_pos (40, 0). A corner radius of 0
// skips the edge softening and keeps full coverage. Opacity scales the whole texel and nothing is
// premultiplied here, so the page must hold premultiplied colours to match the other stages.
inline constexpr const char* kColorSpriteFragment = R"(
in vec2 v_pos;
in vec2 v_local;
in vec2 v_uv;
flat in vec4 v_uv_limits;
flat in vec4 v_bounds, v_clip, v_color, v_radii;
uniform sampler2D u_atlas;
out vec4 frag;
void main() {
  if (outside(v_pos, v_clip)) discard;
  vec2 center = v_bounds.xy + v_bounds.zw * 0.5;
  float corner = corner_radius(v_local, center, v_radii);
  float a = corner > 0.0 ? clamp(0.5 - rounded_box(v_local, center, v_bounds.zw * 0.5, corner), 0.0, 1.0) : 1.0;
  frag = texture(u_atlas, clamp(v_uv, v_uv_limits.xy, v_uv_limits.zw)) * (v_color.x * a);
}
)";

}  // namespace frame::gpu::shaders
