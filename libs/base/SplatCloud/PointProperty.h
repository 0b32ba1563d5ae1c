#pragma once
// Named, typed per-point arrays. Element i of every property of a point set belongs to point i.
// PointPropertyBase lets the owning container resize, reorder, copy and delete properties without
// knowing their element types; PointPropertyT<T> holds the elements of one type contiguously.

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

namespace Noxa {

// Looks up the file type code of an element type (0..26, see PointProperty.cpp). Returns false and
// logs the error "Unknown type: <name>" when the type has none; `code` is then unchanged.
bool point_property_type_code(const std::type_info& type, uint32_t& code);

// Readable name of a type for messages.
std::string point_property_type_name(const std::type_info& type);

// Arrays of at least this size ask the system for large memory pages before they are first written.
constexpr size_t kLargePropertyBytes = size_t(16) << 20;
// Asks the system to back [data, data + bytes) with large pages where it can (Linux transparent huge
// pages). Filling a scan's arrays of hundreds of megabytes then takes a fraction of the page faults.
// Only a hint: nothing changes where the system does not support it.
void advise_large_storage(void* data, size_t bytes);

class PointPropertyBase
{
public:
    explicit PointPropertyBase(const std::string& name) : m_name(name) {}
    virtual ~PointPropertyBase() = default;

    PointPropertyBase(const PointPropertyBase&) = delete;
    PointPropertyBase& operator=(const PointPropertyBase&) = delete;

    const std::string& name() const { return m_name; }

    // Holds `count` elements afterwards; shrinking gives spare storage back, growing never does.
    virtual void resize(size_t count) = 0;
    // Storage for at least `count` elements; never shrinks.
    virtual void reserve(size_t count) = 0;
    // A new property (owned by the caller) with the same name, type and elements.
    virtual PointPropertyBase* clone() const = 0;
    // A new property (owned by the caller) with the same name and type and no elements.
    virtual PointPropertyBase* clone_empty() const = 0;
    // Removes all elements and releases their storage.
    virtual void clear() = 0;
    virtual size_t capacity_bytes() const = 0;
    virtual void swap(size_t i, size_t j) = 0;
    // Copies source elements [first, last) onto elements [offset, offset + last - first). The source
    // must have the same element type and both ranges must exist; otherwise nothing is copied and
    // the result is false.
    virtual bool copy_range(size_t first, size_t last, const PointPropertyBase& source, size_t offset) = 0;
    // Element i becomes the old element order[i] for every i of `order`; the count never changes.
    virtual void permute(const std::vector<size_t>& order) = 0;
    virtual bool type_code(uint32_t& code) const = 0;

    virtual size_t size() const = 0;
    virtual size_t element_size() const = 0;
    virtual const std::type_info& element_type() const = 0;
    // The elements as one block of size() * element_size() bytes (for files and GPU uploads).
    virtual void* raw_data() = 0;
    virtual const void* raw_data() const = 0;

private:
    std::string m_name;
};

template <class T> class PointPropertyT : public PointPropertyBase
{
public:
    using value_type = T;

    explicit PointPropertyT(const std::string& name) : PointPropertyBase(name) {}

    std::vector<T>& data() { return m_data; }
    const std::vector<T>& data() const { return m_data; }
    T& operator[](size_t i) { return m_data[i]; }
    const T& operator[](size_t i) const { return m_data[i]; }

    void resize(size_t count) override
    {
        const size_t old = m_data.size();
        if (count == 0) {
            std::vector<T>().swap(m_data);
            return;
        }
        if constexpr (std::is_trivially_copyable_v<T>) {
            if (count > m_data.capacity() && count * sizeof(T) >= kLargePropertyBytes) {
                // the storage is taken (with the vector's own growth) and advised before the
                // elements below touch it
                m_data.reserve(std::max(count, 2 * old));
                advise_large_storage(m_data.data(), m_data.capacity() * sizeof(T));
            }
            // New elements are all-zero bytes: scalars 0, small vectors (0, ..), never garbage
            // that could reach a file or the GPU.
            T zero;
            std::memset(static_cast<void*>(&zero), 0, sizeof(T));
            m_data.resize(count, zero);
        } else {
            m_data.resize(count);
        }
        if (count < old && m_data.capacity() > count)
            m_data.shrink_to_fit();
    }

    void reserve(size_t count) override { m_data.reserve(count); }

    PointPropertyBase* clone() const override
    {
        auto* p = new PointPropertyT<T>(name());
        p->m_data = m_data; // copy-assignment to an empty vector allocates exactly size() elements
        return p;
    }

    PointPropertyBase* clone_empty() const override { return new PointPropertyT<T>(name()); }

    void clear() override { std::vector<T>().swap(m_data); }

    size_t capacity_bytes() const override { return m_data.capacity() * sizeof(T); }

    void swap(size_t i, size_t j) override
    {
        assert(i < m_data.size() && j < m_data.size());
        std::swap(m_data[i], m_data[j]);
    }

    bool copy_range(size_t first, size_t last, const PointPropertyBase& source, size_t offset) override
    {
        if (typeid(source) != typeid(PointPropertyT<T>) || last < first)
            return false;
        const auto& src = static_cast<const PointPropertyT<T>&>(source).m_data;
        const size_t n = last - first;
        if (last > src.size() || offset > m_data.size() || n > m_data.size() - offset)
            return false;
        if (n == 0)
            return true;
        if constexpr (std::is_trivially_copyable_v<T>) {
            std::memmove(static_cast<void*>(m_data.data() + offset), src.data() + first, n * sizeof(T));
        } else if (&src == &m_data) {
            std::vector<T> tmp(src.begin() + first, src.begin() + last);
            std::copy(tmp.begin(), tmp.end(), m_data.begin() + offset);
        } else {
            std::copy(src.begin() + first, src.begin() + last, m_data.begin() + offset);
        }
        return true;
    }

    void permute(const std::vector<size_t>& order) override
    {
        if (m_data.empty())
            return;
        const std::vector<T> old(m_data);
        const size_t n = std::min(order.size(), m_data.size());
        for (size_t i = 0; i < n; ++i) {
            assert(order[i] < old.size());
            if (order[i] != i)
                m_data[i] = old[order[i]];
        }
    }

    bool type_code(uint32_t& code) const override { return point_property_type_code(typeid(T), code); }

    size_t size() const override { return m_data.size(); }
    size_t element_size() const override { return sizeof(T); }
    const std::type_info& element_type() const override { return typeid(T); }
    void* raw_data() override { return m_data.data(); }
    const void* raw_data() const override { return m_data.data(); }

private:
    std::vector<T> m_data;
};

} // namespace Noxa
