// The sketch object's shapes: pen and shape state, flat shapes in world coordinates and the
// parametric surfaces drawn around the pen, rotated by the shape orientation and subdivided by the
// shape slices.
#include <cmath>
#include <initializer_list>

#include "core/kernel/atom.h"
#include "core/kernel/class.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/graphics/sketch/sketch.h"
#include "jpatcherlib/graphics/sketch/sketch_gl.h"

// Through void (*)(): methods of every signature are stored as one pointer type.
#define M(f) reinterpret_cast<method>(reinterpret_cast<void (*)()>(f))

namespace {

// Degrees to radians: every angle argument of the shapes is given in degrees.
constexpr double kDegToRad = 2 * M_PI / 360;

// Reads argument i as a float, or returns def when there is no such argument or no atom list.
double arg(long ac, t_atom *av, long i, double def) { return i < ac && av ? atom_getfloat(av + i) : def; }

// The value of a step: from start to end over n steps, the last landing on the end. With no steps
// (n < 1) every index answers the start.
double step(double start, double end, long i, long n)
{
    if (n < 1)
        return start;
    // The last step returns end itself instead of computing it, so a closed curve ends exactly
    // where it began. For example, step(0, 360, 1, 4) is 90 and step(0, 360, 4, 4) is exactly 360.
    return i == n ? end : start + (end - start) * static_cast<double>(i) / static_cast<double>(n);
}

// Texture coordinate i / n, which is 0 for every i when n is 0 or less.
double frac(long i, long n) { return n > 0 ? static_cast<double>(i) / static_cast<double>(n) : 0.0; }

void vertex(const t_sketch_gl *g, double nx, double ny, double nz, double s, double t, double x, double y, double z)
{
    // GL reads the current normal and texture coordinate when a vertex is issued, so both must be
    // set before Vertex3d.
    g->Normal3d(nx, ny, nz);
    g->TexCoord2d(s, t);
    g->Vertex3d(x, y, z);
}

// ---- pen and shape state ----

void m_moveto(t_sketch *x, t_symbol *, long ac, t_atom *av) { point_3d_atom_read(x->pen, 0, ac, av); }

// Moves the pen relative to where it is; missing components count as 0.
void m_move(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    float d[3];
    point_3d_atom_read(d, 0, ac, av);
    for (int i = 0; i < 3; i++)
        x->pen[i] += d[i];
}

// Three angles in degrees about x, y and z, applied by shape_begin.
void m_shapeorient(t_sketch *x, t_symbol *, long ac, t_atom *av) { point_3d_atom_read(x->orient, 0, ac, av); }

void m_shapeslice(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    // Missing slice counts repeat the first one. "shapeslice 8" gives 8 8 8 8, "shapeslice 8 4"
    // gives 8 4 8 8, and no argument gives all zeros.
    long a = ac > 0 && av ? static_cast<long>(atom_getlong(av)) : 0;
    for (long i = 0; i < 4; i++)
        x->slices[i] = i < ac && av ? static_cast<long>(atom_getlong(av + i)) : a;
}

void m_shapeprim(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    // The stored primitive is the one the strips of sphere, cylinder, torus, cube, plane and
    // roundedplane begin with.
    x->prim = sketch_primitive_fromsym(ac > 0 && av ? atom_getsym(av) : nullptr, 0, GL_QUAD_STRIP);
}

// ---- flat shapes ----

void flat(t_sketch *x, GLenum prim, const float (*pts)[3], int n)
{
    // When the bracket cannot be closed, nothing is drawn and the pen stays where it is.
    if (!sketch_glend(x))
        return;
    const t_sketch_gl *g = sketch_gl();
    g->Begin(prim);
    for (int i = 0; i < n; i++)
        g->Vertex3f(pts[i][0], pts[i][1], pts[i][2]);
    g->End();
    // Finish waits until the shape has reached the pixel memory, as shape_end does.
    g->Finish();
    // The pen moves to the last vertex, which needs n of at least 1.
    for (int i = 0; i < 3; i++)
        x->pen[i] = pts[n - 1][i];
}

void m_point(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    float p[1][3];
    point_3d_atom_read(p[0], 0, ac, av);
    flat(x, GL_POINTS, p, 1);
}

// The two points are the pen and the pen moved by the arguments.
void m_line(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    float p[2][3], d[3];
    point_3d_atom_read(d, 0, ac, av);
    for (int i = 0; i < 3; i++) {
        p[0][i] = x->pen[i];
        p[1][i] = x->pen[i] + d[i];
    }
    flat(x, GL_LINES, p, 2);
}

// Draws from the pen to an absolute point.
void m_lineto(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    float p[2][3];
    for (int i = 0; i < 3; i++)
        p[0][i] = x->pen[i];
    point_3d_atom_read(p[1], 0, ac, av);
    flat(x, GL_LINES, p, 2);
}

// Six arguments give both ends in absolute coordinates; the pen does not take part.
void m_linesegment(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    float p[2][3];
    point_3d_atom_read(p[0], 0, ac, av);
    point_3d_atom_read(p[1], 3, ac, av);
    flat(x, GL_LINES, p, 2);
}

// Polygons with a normal per vertex: vertex i gets N(previous, i, next) around the polygon, or
// one normal for all (the triangles).
void polygon(t_sketch *x, GLenum prim, long ac, t_atom *av, int n, bool onenormal)
{
    if (!sketch_glend(x))
        return;
    // The arrays hold four points, so n must be 3 or 4.
    float p[4][3], nrm[4][3];
    for (int i = 0; i < n; i++)
        point_3d_atom_read(p[i], 3 * i, ac, av);
    // Each vertex's normal is the normalized cross product of its incoming and outgoing edges. For
    // the triangle (0,0,0), (1,0,0), (0,1,0), the middle vertex gets edges (1,0,0) and (-1,1,0),
    // giving (0,0,1).
    for (int i = 0; i < n; i++)
        point_3d_calc_normal(nrm[i], p[(i + n - 1) % n], p[i], p[(i + 1) % n]);
    const t_sketch_gl *g = sketch_gl();
    g->Begin(prim);
    for (int i = 0; i < n; i++) {
        // With onenormal, vertex 0's normal is used for every vertex.
        const float *v = nrm[onenormal ? 0 : i];
        g->Normal3f(v[0], v[1], v[2]);
        g->Vertex3f(p[i][0], p[i][1], p[i][2]);
    }
    g->End();
    g->Finish();
    for (int i = 0; i < 3; i++)
        x->pen[i] = p[n - 1][i];
}

void m_quad(t_sketch *x, t_symbol *, long ac, t_atom *av) { polygon(x, GL_QUADS, ac, av, 4, false); }
void m_framequad(t_sketch *x, t_symbol *, long ac, t_atom *av) { polygon(x, GL_LINE_LOOP, ac, av, 4, false); }
void m_tri(t_sketch *x, t_symbol *, long ac, t_atom *av) { polygon(x, GL_TRIANGLES, ac, av, 3, true); }
void m_frametri(t_sketch *x, t_symbol *, long ac, t_atom *av) { polygon(x, GL_LINE_LOOP, ac, av, 3, true); }

// ---- parametric shapes ----

// Closes the bracket and sets up the pen and orientation transform; false when nothing can draw.
bool shape_begin(t_sketch *x)
{
    if (!sketch_glend(x))
        return false;
    const t_sketch_gl *g = sketch_gl();
    // The push pairs with the pop in shape_end, so every caller for which this returns true must
    // call shape_end.
    g->MatrixMode(GL_MODELVIEW);
    g->PushMatrix();
    g->Translated(x->pen[0], x->pen[1], x->pen[2]);
    // In GL the last rotation issued acts first on the vertices: a shape is turned about z, then
    // y, then x, and is then moved to the pen.
    g->Rotated(x->orient[0], 1, 0, 0);
    g->Rotated(x->orient[1], 0, 1, 0);
    g->Rotated(x->orient[2], 0, 0, 1);
    return true;
}

// The renderer draws lazily: waiting here puts the shape into the pixel memory before the
// message returns, so a client reading the memory right after it sees the shape.
void shape_end()
{
    const t_sketch_gl *g = sketch_gl();
    g->PopMatrix();
    g->Finish();
}

void ellipse(t_sketch *x, bool filled, double rx, double ry, double a0, double a1)
{
    if (!shape_begin(x))
        return;
    const t_sketch_gl *g = sketch_gl();
    // Ellipses take their arc vertex count from the first slice count.
    long n = x->slices[0];
    g->Begin(filled ? GL_TRIANGLE_FAN : GL_LINE_STRIP);
    // A filled ellipse is a fan around the centre; a frame is only the arc.
    if (filled) {
        g->Normal3d(0, 0, 1);
        g->Vertex3d(0, 0, 0);
    }
    // The loop issues n + 1 arc vertices, including both ends. With n 4 over 0..360 the angles are
    // 0, 90, 180, 270 and 360, which closes the shape. With n 0 there is a single vertex at the
    // start angle, and with n below 0 there are none.
    for (long i = 0; i <= (n < 0 ? -1 : n); i++) {
        double t = step(a0, a1, i, n) * kDegToRad;
        g->Normal3d(0, 0, 1);
        g->Vertex3d(rx * std::cos(t), ry * std::sin(t), 0);
    }
    g->End();
    shape_end();
}

void m_circle(t_sketch *x, t_symbol *s, long ac, t_atom *av)
{
    // The message is drawn filled unless it arrived as "framecircle". The defaults are radius 1
    // and angles 0 to 360.
    double r = arg(ac, av, 0, 1);
    ellipse(x, s != gensym("framecircle"), r, r, arg(ac, av, 1, 0), arg(ac, av, 2, 360));
}

void m_ellipse(t_sketch *x, t_symbol *s, long ac, t_atom *av)
{
    // The y radius defaults to the x radius, so "ellipse 2" draws a circle of radius 2.
    double rx = arg(ac, av, 0, 1);
    ellipse(x, s != gensym("frameellipse"), rx, arg(ac, av, 1, rx), arg(ac, av, 2, 0), arg(ac, av, 3, 360));
}

void m_sphere(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    // Theta runs around the z axis (default 0..360) and phi from the +z pole (default 0..180), so
    // the defaults give the full sphere.
    double r = arg(ac, av, 0, 1), t0 = arg(ac, av, 1, 0), t1 = arg(ac, av, 2, 360), p0 = arg(ac, av, 3, 0),
           p1 = arg(ac, av, 4, 180);
    if (!shape_begin(x))
        return;
    const t_sketch_gl *g = sketch_gl();
    // Each of the bands is its own strip of n + 1 vertex pairs; no bands (a count of 0 or less)
    // draws nothing.
    long n = x->slices[0], bands = x->slices[1];
    for (long i = 0; i < bands; i++) {
        double pa = step(p0, p1, i, bands) * kDegToRad, pb = step(p0, p1, i + 1, bands) * kDegToRad;
        g->Begin(static_cast<GLenum>(x->prim));
        for (long j = 0; j <= n; j++) {
            double t = step(t0, t1, j, n) * kDegToRad, ct = std::cos(t), st = std::sin(t);
            // The point on the unit sphere doubles as the normal, and is scaled by r to give the
            // position.
            double ax = std::sin(pa) * ct, ay = std::sin(pa) * st, az = std::cos(pa);
            double bx = std::sin(pb) * ct, by = std::sin(pb) * st, bz = std::cos(pb);
            vertex(g, ax, ay, az, frac(j, n), frac(i, bands), r * ax, r * ay, r * az);
            vertex(g, bx, by, bz, frac(j, n), frac(i + 1, bands), r * bx, r * by, r * bz);
        }
        g->End();
    }
    shape_end();
}

void m_cylinder(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    // The length is made positive, and the second radius defaults to the first.
    double r1 = arg(ac, av, 0, 1), r2 = arg(ac, av, 1, r1), len = std::fabs(arg(ac, av, 2, 1)),
           a0 = arg(ac, av, 3, 0), a1 = arg(ac, av, 4, 360);
    if (!shape_begin(x))
        return;
    const t_sketch_gl *g = sketch_gl();
    long n = x->slices[0], k = x->slices[1];
    // nz tilts the normals by the taper. Radii 1 and 0.5 give 0.5, radii 0.5 and 1 give -0.5, and
    // equal radii give 0.
    double nz = r2 < r1 ? 1 - r2 / r1 : (r1 < r2 ? r1 / r2 - 1 : 0);
    for (long b = 0; b < k; b++) {
        double fa = frac(b, k), fb = frac(b + 1, k);
        double ra = (1 - fa) * r1 + fa * r2, rb = (1 - fb) * r1 + fb * r2;
        // z runs from +len at the r1 end to -len at the r2 end, so the full length is 2 * len. For
        // example, len 1 with 2 rings gives z values 1, 0 and -1.
        double za = len - 2 * len * fa, zb = len - 2 * len * fb;
        g->Begin(static_cast<GLenum>(x->prim));
        for (long j = 0; j <= n; j++) {
            double t = step(a0, a1, j, n) * kDegToRad, ct = std::cos(t), st = std::sin(t);
            vertex(g, ct, st, nz, frac(j, n), fa, ra * ct, ra * st, za);
            vertex(g, ct, st, nz, frac(j, n), fb, rb * ct, rb * st, zb);
        }
        g->End();
    }
    shape_end();
}

void m_torus(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    // Arguments: ring radius, tube radius, the angle range around the tube, then the angle range
    // around the ring.
    double rr = arg(ac, av, 0, 1), tr = arg(ac, av, 1, 0.25), t0 = arg(ac, av, 2, 0), t1 = arg(ac, av, 3, 360),
           r0 = arg(ac, av, 4, 0), r1 = arg(ac, av, 5, 360);
    if (!shape_begin(x))
        return;
    const t_sketch_gl *g = sketch_gl();
    long n = x->slices[0], bands = x->slices[1];
    for (long i = 0; i < bands; i++) {
        double pa = step(r0, r1, i, bands) * kDegToRad, pb = step(r0, r1, i + 1, bands) * kDegToRad;
        g->Begin(static_cast<GLenum>(x->prim));
        for (long j = 0; j <= n; j++) {
            double psi = step(t0, t1, j, n) * kDegToRad, cp = std::cos(psi), sp = std::sin(psi);
            // d is the distance from the z axis of a tube point at angle psi.
            double d = rr + tr * cp;
            vertex(g, std::cos(pa) * cp, std::sin(pa) * cp, sp, frac(j, n), frac(i, bands), d * std::cos(pa),
                   d * std::sin(pa), tr * sp);
            vertex(g, std::cos(pb) * cp, std::sin(pb) * cp, sp, frac(j, n), frac(i + 1, bands), d * std::cos(pb),
                   d * std::sin(pb), tr * sp);
        }
        g->End();
    }
    shape_end();
}

void m_cube(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    double hx = arg(ac, av, 0, 1), hy = arg(ac, av, 1, hx), hz = arg(ac, av, 2, hx);
    if (!shape_begin(x))
        return;
    const t_sketch_gl *g = sketch_gl();
    // Each face edge gets slices[0] / 2 divisions. For example, 8 slices give a 4x4 grid per face
    // with step 0.25, while a count below 2 gives f 0, and then no face is drawn.
    long f = x->slices[0] / 2;
    double h = f > 0 ? 1.0 / static_cast<double>(f) : 0;
    // Face normal, then the vertex for column c and row r (both 0..1).
    auto face = [&](int which, double c, double r, double *v, double *nrm) {
        // Each row of the table holds a face's normal and then its vertex. Column a or b runs
        // opposite ways, depending on the face, and rr maps rows 0..1 onto -1..1 before scaling by
        // the half sizes.
        double a = 1 - 2 * c, b = 2 * c - 1, rr = 2 * r - 1;
        const double faces[6][6] = {
            {0, 0, 1, a * hx, rr * hy, hz},   {0, 0, -1, b * hx, rr * hy, -hz}, {0, -1, 0, a * hx, -hy, rr * hz},
            {0, 1, 0, b * hx, hy, rr * hz},   {-1, 0, 0, -hx, b * hy, rr * hz}, {1, 0, 0, hx, a * hy, rr * hz},
        };
        for (int k = 0; k < 3; k++) {
            nrm[k] = faces[which][k];
            v[k] = faces[which][3 + k];
        }
    };
    for (int which = 0; which < 6 && f >= 1; which++)
        for (long i = 0; i < f; i++) {
            g->Begin(static_cast<GLenum>(x->prim));
            for (long j = 0; j <= f; j++) {
                double v[3], nrm[3], c = j * h;
                face(which, c, i * h, v, nrm);
                vertex(g, nrm[0], nrm[1], nrm[2], c, i * h, v[0], v[1], v[2]);
                face(which, c, (i + 1) * h, v, nrm);
                vertex(g, nrm[0], nrm[1], nrm[2], c, (i + 1) * h, v[0], v[1], v[2]);
            }
            g->End();
        }
    shape_end();
}

void m_plane(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    // Arguments: t, l, w, r. The last three default to t, t and l, so "plane 2" gives a square
    // with corners at plus or minus 2.
    double t = arg(ac, av, 0, 1), l = arg(ac, av, 1, t), w = arg(ac, av, 2, t), r = arg(ac, av, 3, l);
    if (!shape_begin(x))
        return;
    const t_sketch_gl *g = sketch_gl();
    long cols = x->slices[0], rows = x->slices[1];
    // Corners at (u, v): (0, 0) (-T, L), (1, 0) (T, R), (1, 1) (W, -R), (0, 1) (-W, -L).
    auto at = [&](double u, double v, double *px, double *py) {
        *px = (1 - u) * (1 - v) * -t + u * (1 - v) * t + u * v * w + (1 - u) * v * -w;
        *py = (1 - u) * (1 - v) * l + u * (1 - v) * r + u * v * -r + (1 - u) * v * -l;
    };
    for (long i = 0; i < rows; i++) {
        g->Begin(static_cast<GLenum>(x->prim));
        for (long j = 0; j <= cols; j++) {
            double u = frac(j, cols), va = frac(i, rows), vb = frac(i + 1, rows), px, py;
            at(u, va, &px, &py);
            vertex(g, 0, 0, 1, u, va, px, py, 0);
            at(u, vb, &px, &py);
            vertex(g, 0, 0, 1, u, vb, px, py, 0);
        }
        g->End();
    }
    shape_end();
}

// The clamp of the rounded plane's corner radius to its half-width and half-height.
double roundedplane_radius(double r, double w, double h)
{
    // The radius is made non-negative and then limited to the half-width and the half-height. For
    // example, r 2 with w 1 and h 0.5 becomes 1 and then 0.5.
    if (r < 0)
        r = 0;
    if ((w >= 0 && r > w) || (w < 0 && r < w))
        r = w;
    if ((h >= 0 && h < r) || (h < 0 && h > r))
        r = h;
    return r;
}

void m_roundedplane(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    // Argument 0 is the corner radius, default 0.1; argument 1 is the half-width, default 1;
    // argument 2 is the half-height, which defaults to the half-width.
    double w = arg(ac, av, 1, 1), h = arg(ac, av, 2, w);
    double r = roundedplane_radius(arg(ac, av, 0, 0.1), w, h);
    if (!shape_begin(x))
        return;
    const t_sketch_gl *g = sketch_gl();
    const long q = x->slices[1], n = x->slices[0];
    // Texture space gives each radius r units and the straight part 1 unit, so t maps the 2r + 1
    // units onto 0..1. For example, r 0.5 gives t 0.5.
    const double t = 1 / (2 * r + 1);
    const GLenum prim = static_cast<GLenum>(x->prim);
    // A corner: the fan of the centre and 2q + 1 arc vertices, angle a(i), texture from (cos, sin).
    auto corner = [&](double cx, double cy, double ts, double tt, double a0, double ox, double oy) {
        g->Begin(GL_TRIANGLE_FAN);
        vertex(g, 0, 0, 1, ts, tt, cx, cy, 0);
        for (long i = 0; i <= 2 * q; i++) {
            // Over i = 0..2q the angle falls by 2q times pi / (4q), which is pi / 2, so each
            // corner is a quarter circle. With q 0 every vertex lands at a0.
            double a = q > 0 ? a0 - M_PI * static_cast<double>(i) / (4.0 * static_cast<double>(q)) : a0;
            double c = std::cos(a), s = std::sin(a);
            vertex(g, 0, 0, 1, (r * c + ox + r) * t, (oy - r * s + r) * t, cx + r * c, cy + r * s, 0);
        }
        g->End();
    };
    // The corners go clockwise from the top left, each followed by the edge strip up to the next
    // corner: top and bottom strips use n columns, side strips q rows.
    corner(r - w, h - r, r * t, r * t, M_PI, 0, 0);
    g->Begin(prim);
    for (long i = 0; i <= n; i++) {
        double u = frac(i, n), px = (r - w) + u * (2 * w - 2 * r);
        vertex(g, 0, 0, 1, (u + r) * t, r * t, px, h - r, 0);
        vertex(g, 0, 0, 1, (u + r) * t, 0, px, h, 0);
    }
    g->End();
    corner(w - r, h - r, (r + 1) * t, r * t, M_PI * 0.5, 1, 0);
    g->Begin(prim);
    for (long i = 0; i <= q; i++) {
        double v = frac(i, q), py = (h - r) + v * ((r - h) - (h - r));
        vertex(g, 0, 0, 1, (r + 1) * t, (v + r) * t, w - r, py, 0);
        vertex(g, 0, 0, 1, (2 * r + 1) * t, (v + r) * t, w, py, 0);
    }
    g->End();
    corner(w - r, r - h, (r + 1) * t, (r + 1) * t, 0, 1, 1);
    g->Begin(prim);
    for (long i = 0; i <= n; i++) {
        double u = frac(i, n), px = (w - r) + u * ((r - w) - (w - r));
        vertex(g, 0, 0, 1, (1 - u + r) * t, (r + 1) * t, px, r - h, 0);
        vertex(g, 0, 0, 1, (1 - u + r) * t, (2 * r + 1) * t, px, -h, 0);
    }
    g->End();
    corner(r - w, r - h, r * t, (r + 1) * t, -M_PI * 0.5, 0, 1);
    g->Begin(prim);
    for (long i = 0; i <= q; i++) {
        double v = frac(i, q), py = (r - h) + v * ((h - r) - (r - h));
        vertex(g, 0, 0, 1, r * t, (1 - v + r) * t, r - w, py, 0);
        vertex(g, 0, 0, 1, 0, (1 - v + r) * t, -w, py, 0);
    }
    g->End();
    // The centre rectangle between the strips has q rows of n columns.
    for (long i = 0; i < q; i++) {
        g->Begin(prim);
        for (long j = 0; j <= n; j++) {
            double u = frac(j, n), px = (r - w) + u * ((w - r) - (r - w));
            for (double v : {frac(i, q), frac(i + 1, q)}) {
                double py = (h - r) + v * ((r - h) - (h - r));
                vertex(g, 0, 0, 1, (u + r) * t, (v + r) * t, px, py, 0);
            }
        }
        g->End();
    }
    shape_end();
}

} // namespace

// ---- argument readers and normals ----

namespace {
void point_nd_atom_read(float *p, int dims, long start, long ac, t_atom *av)
{
    for (int i = 0; i < dims; i++) {
        long k = start + i;
        // Components past the argument list read as 0.
        p[i] = k >= 0 && k < ac && av ? static_cast<float>(atom_getfloat(av + k)) : 0.f;
    }
}
} // namespace

// The 3-D point is read from three floats starting at index start.
void point_3d_atom_read(float *p, long start, long ac, t_atom *av) { point_nd_atom_read(p, 3, start, ac, av); }
void point_4d_atom_read(float *p, long start, long ac, t_atom *av) { point_nd_atom_read(p, 4, start, ac, av); }
void point_2d_atom_read(float *p, long start, long ac, t_atom *av) { point_nd_atom_read(p, 2, start, ac, av); }

void vector_3d_normalize(float *v)
{
    float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // A zero-length vector is left as it is, not divided by zero.
    if (len != 0.f)
        for (int i = 0; i < 3; i++)
            v[i] /= len;
}

void point_3d_calc_normal(float *out, const float *p, const float *q, const float *r)
{
    // The result is the cross product of the edges (q - p) and (r - q), normalized; collinear
    // points give the zero vector.
    const float a[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]}, b[3] = {r[0] - q[0], r[1] - q[1], r[2] - q[2]};
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
    vector_3d_normalize(out);
}

void sketch_shapes_initclass(struct _noxclass *c)
{
    const struct {
        method fn;
        const char *name;
    } messages[] = {
        {M(m_move), "move"},         {M(m_moveto), "moveto"},           {M(m_point), "point"},
        {M(m_line), "line"},         {M(m_lineto), "lineto"},           {M(m_linesegment), "linesegment"},
        {M(m_quad), "quad"},         {M(m_framequad), "framequad"},     {M(m_tri), "tri"},
        {M(m_frametri), "frametri"}, {M(m_shapeorient), "shapeorient"}, {M(m_shapeslice), "shapeslice"},
        {M(m_shapeprim), "shapeprim"}, {M(m_circle), "circle"},         {M(m_circle), "framecircle"},
        {M(m_ellipse), "ellipse"},   {M(m_ellipse), "frameellipse"},    {M(m_sphere), "sphere"},
        {M(m_cylinder), "cylinder"}, {M(m_torus), "torus"},             {M(m_cube), "cube"},
        {M(m_plane), "plane"},       {M(m_roundedplane), "roundedplane"},
    };
    // Every message takes a free argument list. circle and framecircle share one handler, as do
    // ellipse and frameellipse, which tells them apart by the selector.
    for (const auto &m : messages)
        class_addmethod(c, m.fn, m.name, atomtype_gimme, 0);
}
