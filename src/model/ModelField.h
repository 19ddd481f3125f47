#pragma once

// A record field with a getter named as the field and a plain setter.
#define VELUNE_FIELD(Type, name, Setter)                       \
public:                                                        \
    const Type& name() const { return m_##name; }              \
    void Setter(const Type& value) { m_##name = value; }       \
                                                               \
private:                                                       \
    Type m_##name{};
