/*
 * Replays a script of JSON lines against a single implied volatility surface held in memory.
 * run_surface decodes each line into a SurfaceOp and hands it to apply, which changes the surface
 * or writes a lookup's answer. Line order matters, since a lookup sees just the updates and
 * removals above it. The first line that fails ends the run, and the surface is dropped on return.
 */
#include "tools/optcheck/surface_ops.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "option-pricing-math/src/engine/surface_engine.hpp"
#include "shared/json/codec.hpp"

namespace optcheck {

namespace {

namespace json = vozira_shared::json;
namespace math = vozira_options_engine_math;

// {"op":"update","expiry":E,"strike":K,"iv":V,"width":W|null,"last_update_ms":T,"flags":F}
// {"op":"remove","expiry":E,"strike":K}
// {"op":"smile"|"term"|"best","expiry":E,"now":N,"max_age":M,"strike":K,"mode":0-3}
struct SurfaceOp {
    std::string op;
    std::int64_t expiry = 0;
    double strike = 0;
    double iv = 0;
    std::optional<double> width;
    std::int64_t last_update_ms = 0;
    std::uint32_t flags = 0;
    std::int64_t now = 0;
    std::int64_t max_age = 0;
    std::uint8_t mode = 0;

    static constexpr std::string_view wire_name = "SurfaceOp";
    static constexpr auto wire_members() {
        using json::member, json::Read;
        using T = SurfaceOp;
        // Expiry and strike are needed by all operations; the rest may be left out, which keeps
        // remove lines short. An update without "iv" therefore passes 0.
        return std::tuple{member("op", &T::op, Read::required),
                          member("expiry", &T::expiry, Read::required),
                          member("strike", &T::strike, Read::required),
                          member("iv", &T::iv, Read::defaulted),
                          member("width", &T::width, Read::optional),
                          member("last_update_ms", &T::last_update_ms, Read::defaulted),
                          member("flags", &T::flags, Read::defaulted),
                          member("now", &T::now, Read::defaulted),
                          member("max_age", &T::max_age, Read::defaulted),
                          member("mode", &T::mode, Read::defaulted)};
    }
};

// Applies one operation; false for an operation it does not know.
bool apply(math::IvSurface& surface, const SurfaceOp& op, std::ostream& out) {
    if (op.op == "update") {
        // A quote as a converged search leaves it, with the line's warning flags.
        surface.update_direct(op.expiry, op.strike, op.iv, op.width, op.last_update_ms, {op.flags, 0, true});
        return true;
    }
    if (op.op == "remove") {
        surface.remove_point(op.expiry, op.strike);
        return true;
    }
    std::optional<math::SurfaceQuote> found;
    if (op.op == "smile") found = surface.get_or_interpolate(op.expiry, op.now, op.max_age, op.strike);
    else if (op.op == "term") found = surface.term_get_or_interpolate(op.expiry, op.now, op.max_age, op.strike);
    else if (op.op == "best")
        found = surface.get_best_iv(op.expiry, op.now, op.max_age, op.strike, static_cast<math::SurfaceLookupMode>(op.mode));
    else return false;
    // Writing null where there is no quote keeps one output line per lookup: update, lookup,
    // remove, lookup gives two lines.
    out << (found ? json::write_text(*found) : "null") << '\n';
    return true;
}

}  // namespace

int run_surface(std::istream& in, std::ostream& out) {
    math::IvSurface surface;
    for (std::string line; std::getline(in, line);) {
        // The \r is in the set because getline strips only the \n, so an empty line of a CRLF file
        // still counts as blank.
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        auto op = json::read_text<SurfaceOp>(line);
        if (!op) {
            out << "error: " << op.error().full_text() << '\n';
            return 1;
        }
        // The line is already decoded here, so an unknown name without "expiry" or "strike" ends
        // in the reader's error above instead.
        if (!apply(surface, *op, out)) {
            out << "error: unknown op " << op->op << '\n';
            return 1;
        }
    }
    return 0;
}

}  // namespace optcheck
