#pragma once
// Builders of registration groups for the registration tests and benchmarks. Header-only, like
// RegistrationPreset.h, so the support library itself does not depend on the registration library.

#include "registration/PointCloudReg.h"
#include "support/StreamCapture.h"

#include <iostream>
#include <memory>
#include <vector>

namespace Noxa {
namespace Test {

// A registration cloud holding its own copy of data (a run may colour it) at the given pose.
inline std::shared_ptr<RegCloud> reg_cloud(int id, const SplatData& data, const Eigen::Matrix4d& pose)
{
    auto c = std::make_shared<RegCloud>(id);
    c->data = std::make_shared<SplatData>(data);
    c->pose = pose;
    return c;
}

inline std::shared_ptr<RegGroup> reg_group(bool fixed, bool own_frame,
                                           std::vector<std::shared_ptr<RegCloud>> clouds = {})
{
    auto g = std::make_shared<RegGroup>();
    g->fixed = fixed;
    g->own_frame = own_frame;
    g->clouds = std::move(clouds);
    return g;
}

// Groups without clouds, one per flag: fixed or free.
inline std::shared_ptr<RegGroupVector> empty_groups(const std::vector<bool>& fixed)
{
    auto groups = std::make_shared<RegGroupVector>();
    for (const bool f : fixed)
        groups->push_back(reg_group(f, true));
    return groups;
}

// One group per scan: scan i (id i, a copy of clouds[i]) at poses[i]. Group 0 is fixed, the others
// are free; own_frame(i) tells whether group i acts in its cloud's own frame.
template <typename OwnFrame>
std::shared_ptr<RegGroupVector> one_group_per_scan(const std::vector<std::shared_ptr<SplatData>>& clouds,
                                                   const std::vector<Eigen::Matrix4d>& poses,
                                                   OwnFrame own_frame)
{
    auto groups = std::make_shared<RegGroupVector>();
    for (size_t i = 0; i < poses.size(); ++i)
        groups->push_back(reg_group(i == 0, own_frame(int(i)), {reg_cloud(int(i), *clouds[i], poses[i])}));
    return groups;
}

inline std::shared_ptr<RegGroupVector>
one_group_per_scan(const std::vector<std::shared_ptr<SplatData>>& clouds,
                   const std::vector<Eigen::Matrix4d>& poses, bool own_frame = true)
{
    return one_group_per_scan(clouds, poses, [own_frame](int) { return own_frame; });
}

// Prepares every cloud of every group with its standard output held back; false when any fails.
inline bool prepare_clouds(const RegGroupVector& groups, const RegistrationParameters& params)
{
    StreamCapture quiet(std::cout);
    bool ok = true;
    for (const auto& g : groups)
        for (const auto& c : g->clouds)
            ok = c->prepare(params) && ok;
    return ok;
}

// The pose of the first cloud of every group.
inline std::vector<Eigen::Matrix4d> first_cloud_poses(const RegGroupVector& groups)
{
    std::vector<Eigen::Matrix4d> out;
    for (const auto& g : groups)
        out.push_back(g->clouds.at(0)->pose);
    return out;
}

} // namespace Test
} // namespace Noxa
