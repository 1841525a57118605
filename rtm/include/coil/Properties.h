// A tree of string properties addressed by dot-separated keys ("exec_cxt.periodic.rate").
// Each node has a value and a default value; getProperty answers the value, or the default
// when the value is empty. Children keep the order in which they were first set.
#ifndef COIL_PROPERTIES_H
#define COIL_PROPERTIES_H

#include <climits>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

namespace coil {
class Properties {
 public:
  explicit Properties(const std::string& key = "", const std::string& value = "");
  explicit Properties(std::map<std::string, std::string>& defaults);
  // defaults: key, value, key, value, ..., terminated by an empty key (or after num items).
  explicit Properties(const char* defaults[], long num = LONG_MAX);
  Properties(const Properties& prop);
  Properties& operator=(const Properties& prop);
  virtual ~Properties();

  const std::string& getName() const { return m_name; }
  const std::string& getValue() const { return m_value; }
  const std::string& getDefaultValue() const { return m_default; }
  const std::vector<Properties*>& getLeaf() const { return m_leaf; }
  const Properties* getRoot() const { return m_root; }

  const std::string& getProperty(const std::string& key) const;
  const std::string& getProperty(const std::string& key, const std::string& def) const;
  const std::string& getDefault(const std::string& key) const;
  // Both return the previous value.
  std::string setProperty(const std::string& key, const std::string& value);
  std::string setDefault(const std::string& key, const std::string& value);
  void setDefaults(const char* defaults[], long num = LONG_MAX);

  // "key: value" lines; '#' and '!' begin comments, a trailing '\' continues a line.
  void load(std::istream& in);
  void store(std::ostream& out, const std::string& header) const;
  void list(std::ostream& out) const;

  // Full keys of every node that holds a value, in order.
  std::vector<std::string> propertyNames() const;
  int size() const;

  Properties* findNode(const std::string& key) const;
  Properties& getNode(const std::string& key);
  bool createNode(const std::string& key);
  // Detaches the direct child leaf_name; the caller owns it.
  Properties* removeNode(const char* leaf_name);
  // The direct child named key, or null.
  Properties* hasKey(const char* key) const;
  void clear();

  // Copies every property of prop into this tree.
  Properties& operator<<(const Properties& prop);
  std::string& operator[](const std::string& key);
  const std::string& operator[](const std::string& key) const;

 private:
  static std::vector<std::string> splitKey(const std::string& key);
  Properties* child(const std::string& name) const;
  void collectNames(const std::string& prefix, std::vector<std::string>& names) const;
  void copyChildren(const Properties& from);

  std::string m_name;
  std::string m_value;
  std::string m_default;
  Properties* m_root;
  std::vector<Properties*> m_leaf;
};
}  // namespace coil

#endif
