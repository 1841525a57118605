// A span or point of time in seconds and microseconds.
#ifndef COIL_TIMEVALUE_H
#define COIL_TIMEVALUE_H

namespace coil {
class TimeValue {
 public:
  // Normalised so that |usec| is below a million and carries the sign of sec.
  TimeValue(long sec = 0, long usec = 0) : m_sec(sec), m_usec(usec) { normalize(); }
  TimeValue(double timeval) { *this = timeval; }

  long sec() const { return m_sec; }
  long usec() const { return m_usec; }

  TimeValue operator+(const TimeValue& other) const {
    return TimeValue(m_sec + other.m_sec, m_usec + other.m_usec);
  }
  TimeValue operator-(const TimeValue& other) const {
    return TimeValue(m_sec - other.m_sec, m_usec - other.m_usec);
  }
  TimeValue& operator=(double timeval) {
    m_sec = static_cast<long>(timeval);
    // Adding or subtracting a half rounds to the nearest microsecond: -1.25 gives sec -1 and usec
    // -250000. A fraction that rounds up to 1000000, as in 1.9999999, is carried into sec by
    // normalize.
    m_usec = static_cast<long>((timeval - static_cast<double>(m_sec)) * 1000000.0 +
                               (timeval < 0 ? -0.5 : 0.5));
    normalize();
    return *this;
  }
  operator double() const {
    return static_cast<double>(m_sec) + static_cast<double>(m_usec) / 1000000.0;
  }

  // 1, 0 or -1.
  int sign() const {
    if (m_sec > 0 || (m_sec == 0 && m_usec > 0)) {
      return 1;
    }
    // The signs of the two fields agree after normalize, so a negative usec with sec 0 is a span
    // under one second below zero.
    if (m_sec < 0 || m_usec < 0) {
      return -1;
    }
    return 0;
  }

 private:
  void normalize() {
    // Division truncates toward zero, so usec keeps its sign here. The branches below then settle
    // differing signs: 1 s and -300000 us become 0 s and 700000 us.
    m_sec += m_usec / 1000000;
    m_usec %= 1000000;
    if (m_sec > 0 && m_usec < 0) {
      --m_sec;
      m_usec += 1000000;
    }
    if (m_sec < 0 && m_usec > 0) {
      ++m_sec;
      m_usec -= 1000000;
    }
  }

  long m_sec;
  long m_usec;
};
}  // namespace coil

#endif
