#pragma once
// An owner of an object of a C library, released with that library's function:
//   using ConnectionHandle = utils::CHandle<natsConnection, natsConnection_Destroy>;

#include <memory>

namespace vozira_shared::utils {

template <auto destroy>
struct ReleaseWith {
    void operator()(auto* object) const noexcept { destroy(object); }
};

template <class T, auto destroy>
using CHandle = std::unique_ptr<T, ReleaseWith<destroy>>;

}  // namespace vozira_shared::utils
