// optcheck: the option math from the command line.
//
//   optcheck price [--theta-days D] [--vega-divisor V] < request.json
//                               a PriceRequest -> its PriceResponse (scales default to 1)
//   optcheck iv --price P [--guess G] < request.json
//                               a PriceRequest -> {"iv":…,"diagnostics":{…}}
//   optcheck labels FLAGS       the warning labels of a flag set, as a JSON list
//   optcheck surface < ops.jsonl
//                               update, remove and lookup lines on one surface; each lookup
//                               prints its SurfaceQuote or null
//
// A failure prints "error: <kind>: <message>" (or the reader's error) and exits with 1.

#include <charconv>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "option-pricing-math/src/engine/pricing_engine.hpp"
#include "shared/json/codec.hpp"
#include "tools/optcheck/surface_ops.hpp"

namespace {

namespace json = vozira_shared::json;
namespace math = vozira_options_engine_math;

int usage() {
    std::cerr << "usage: optcheck price [--theta-days D] [--vega-divisor V] | iv --price P [--guess G]"
                 " | labels FLAGS | surface\n";
    return 2;
}

std::optional<double> number(std::string_view text) {
    double v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return v;
}

// "--name value" pairs, each name among `known`; nullopt for anything else.
std::optional<std::map<std::string_view, double>> options(const std::vector<std::string_view>& args,
                                                          std::initializer_list<std::string_view> known) {
    std::map<std::string_view, double> out;
    for (std::size_t i = 0; i < args.size(); i += 2) {
        auto value = i + 1 < args.size() ? number(args[i + 1]) : std::nullopt;
        if (!value || std::find(known.begin(), known.end(), args[i]) == known.end()) return std::nullopt;
        out[args[i]] = *value;
    }
    return out;
}

template <class T>
int print(const math::PricingResult<T>& result) {
    if (!result) {
        std::cout << "error: " << math::kind_name(result.error().kind) << ": " << result.error().message << '\n';
        return 1;
    }
    std::cout << json::write_text(*result) << '\n';
    return 0;
}

std::optional<math::PriceRequest> read_request() {
    std::string input{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
    auto request = json::read_text<math::PriceRequest>(input);
    if (request) return *request;
    std::cout << "error: " << request.error().full_text() << '\n';
    return std::nullopt;
}

int run_price(const std::vector<std::string_view>& args) {
    auto opts = options(args, {"--theta-days", "--vega-divisor"});
    if (!opts) return usage();
    auto request = read_request();
    if (!request) return 1;
    const math::GreekScales scales{opts->contains("--theta-days") ? opts->at("--theta-days") : 1.0,
                                   opts->contains("--vega-divisor") ? opts->at("--vega-divisor") : 1.0};
    return print(math::PricingEngine::price_with_scales(*request, scales));
}

int run_iv(const std::vector<std::string_view>& args) {
    auto opts = options(args, {"--price", "--guess"});
    if (!opts || !opts->contains("--price")) return usage();
    auto request = read_request();
    if (!request) return 1;
    std::optional<double> guess;
    if (opts->contains("--guess")) guess = opts->at("--guess");
    return print(math::PricingEngine::implied_vol(*request, opts->at("--price"), guess));
}

int run_labels(const std::vector<std::string_view>& args) {
    std::uint32_t flags = 0;
    if (args.size() != 1) return usage();
    auto [end, ec] = std::from_chars(args[0].data(), args[0].data() + args[0].size(), flags);
    if (ec != std::errc{} || end != args[0].data() + args[0].size()) return usage();
    const auto labels = math::warning_labels_from_flags(flags);
    std::cout << json::write_text(std::vector<std::string>(labels.begin(), labels.end())) << '\n';
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string_view verb = argv[1];
    const std::vector<std::string_view> args(argv + 2, argv + argc);
    if (verb == "price") return run_price(args);
    if (verb == "iv") return run_iv(args);
    if (verb == "labels") return run_labels(args);
    if (verb == "surface" && args.empty()) return optcheck::run_surface(std::cin, std::cout);
    return usage();
}
