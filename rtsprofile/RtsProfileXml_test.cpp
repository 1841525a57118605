/*
 * Drives the reader and writer with two embedded sample documents, a few malformed texts and real
 * files, comparing the resulting model, error lines and notes with literal values. The read tests
 * go from text to Profile, while the round trip goes from text to Profile, back to text, and then
 * through both a plain XML parser and the reader again. Both samples are constants shared by the
 * tests, so an edit to one changes the expected values, and for the first sample this touches the
 * round trip too. The file tests create their own paths and check what is on disk after success
 * and after failure. Optional results and sizes are asserted before they are dereferenced or
 * indexed, so a failed read ends the test with its error text.
 */
#include "RtsProfileXml.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include <pugixml.hpp>

#include "tests/testing/FullDisk.h"
#include "tests/testing/TestFiles.h"

namespace rtsprofile {
namespace {

// A profile as the tools of the middleware write it: two components, a data connector and
// a service connector, an activation order, prefixes rts/rtsExt/xsi.
const char* const kToolDocument = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<rts:RtsProfile rts:id="RTSystem:Vendor:ConsoleSystem:1.0" rts:abstract="two consoles"
    rts:creationDate="2008-05-06T13:49:53" rts:updateDate="2008-05-06T13:50:00" rts:version="0.2"
    rtsExt:comment="a comment"
    xmlns:rts="http://www.openrtp.org/namespaces/rts"
    xmlns:rtsExt="http://www.openrtp.org/namespaces/rts_ext"
    xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
  <rts:Components xsi:type="rtsExt:component_ext" rts:id="RTC:Vendor:example:ConsoleIn:1.0"
      rts:instanceName="ConsoleIn0" rts:pathUri="localhost/myhost.host_cxt/ConsoleIn0.rtc"
      rts:activeConfigurationSet="default" rts:compositeType="None" rts:isRequired="true"
      rtsExt:visible="true" rtsExt:comment="">
    <rts:DataPorts xsi:type="rtsExt:dataport_ext" rts:name="ConsoleIn0.out" rtsExt:visible="true"/>
    <rts:ServicePorts xsi:type="rtsExt:serviceport_ext" rts:name="ConsoleIn0.svc" rtsExt:visible="true"/>
    <rts:ConfigurationSets rts:id="default">
      <rts:ConfigurationData rts:name="int_param0" rts:data="0"/>
      <rts:ConfigurationData rts:name="str_param0" rts:data="hello"/>
    </rts:ConfigurationSets>
    <rts:ConfigurationSets rts:id="__widget__">
      <rts:ConfigurationData rts:name="int_param0" rts:data="slider.1"/>
    </rts:ConfigurationSets>
    <rts:ExecutionContexts xsi:type="rtsExt:execution_context_ext" rts:id="0"
        rts:kind="PeriodicExecutionContext" rts:rate="1000.0"/>
    <rtsExt:Location rtsExt:x="93" rtsExt:y="93" rtsExt:width="-1" rtsExt:height="-1" rtsExt:direction="right"/>
    <rtsExt:Properties rtsExt:name="IOR" rtsExt:value="IOR:0000"/>
  </rts:Components>
  <rts:Components xsi:type="rtsExt:component_ext" rts:id="RTC:Vendor:example:ConsoleOut:1.0"
      rts:instanceName="ConsoleOut0" rts:pathUri="localhost/myhost.host_cxt/ConsoleOut0.rtc"
      rts:activeConfigurationSet="default" rts:compositeType="None" rts:isRequired="true">
    <rts:DataPorts xsi:type="rtsExt:dataport_ext" rts:name="ConsoleOut0.in" rtsExt:visible="true"/>
    <rts:ServicePorts xsi:type="rtsExt:serviceport_ext" rts:name="ConsoleOut0.svc" rtsExt:visible="true"/>
    <rts:ExecutionContexts xsi:type="rtsExt:execution_context_ext" rts:id="0"
        rts:kind="PeriodicExecutionContext" rts:rate="2.5"/>
  </rts:Components>
  <rts:DataPortConnectors xsi:type="rtsExt:dataport_connector_ext"
      rts:connectorId="9c477198-dbf4-4298-9713-c5e1b1b30607" rts:name="ConsoleIn0.out_ConsoleOut0.in"
      rts:dataType="IDL:RTC/TimedLong:1.0" rts:interfaceType="corba_cdr" rts:dataflowType="push"
      rts:subscriptionType="flush" rts:pushInterval="0.0" rtsExt:visible="true">
    <rts:sourceDataPort xsi:type="rtsExt:target_port_ext" rts:portName="ConsoleIn0.out"
        rts:instanceName="ConsoleIn0" rts:componentId="RTC:Vendor:example:ConsoleIn:1.0">
      <rtsExt:Properties rtsExt:name="COMPONENT_PATH_ID" rtsExt:value="localhost/myhost.host_cxt/ConsoleIn0.rtc"/>
    </rts:sourceDataPort>
    <rts:targetDataPort xsi:type="rtsExt:target_port_ext" rts:portName="ConsoleOut0.in"
        rts:instanceName="ConsoleOut0" rts:componentId="RTC:Vendor:example:ConsoleOut:1.0">
      <rtsExt:Properties rtsExt:name="COMPONENT_PATH_ID" rtsExt:value="localhost/myhost.host_cxt/ConsoleOut0.rtc"/>
    </rts:targetDataPort>
    <rtsExt:Properties rtsExt:name="dataport.subscription_type" rtsExt:value="flush"/>
    <rtsExt:Properties rtsExt:name="dataport.buffer.length" rtsExt:value="8"/>
  </rts:DataPortConnectors>
  <rts:ServicePortConnectors xsi:type="rtsExt:serviceport_connector_ext" rts:connectorId="c1"
      rts:name="SrvPort2_SrvPort4" rts:transMethod="">
    <rts:sourceServicePort xsi:type="rtsExt:target_port_ext" rts:portName="ConsoleIn0.svc"
        rts:instanceName="ConsoleIn0" rts:componentId="RTC:Vendor:example:ConsoleIn:1.0"/>
    <rts:targetServicePort xsi:type="rtsExt:target_port_ext" rts:portName="ConsoleOut0.svc"
        rts:instanceName="ConsoleOut0" rts:componentId="RTC:Vendor:example:ConsoleOut:1.0"/>
  </rts:ServicePortConnectors>
  <rts:Activation>
    <rts:targets xsi:type="rtsExt:condition_ext" rts:sequence="2">
      <rts:TargetComponent rts:id="0" rts:instanceName="ConsoleIn0" rts:componentId="RTC:Vendor:example:ConsoleIn:1.0"/>
      <rts:Preceding rts:sendingTiming="SYNC" rts:timeout="100">
        <rts:PrecedingComponents rts:id="0" rts:instanceName="ConsoleOut0" rts:componentId="RTC:Vendor:example:ConsoleOut:1.0"/>
      </rts:Preceding>
    </rts:targets>
    <rts:targets xsi:type="rtsExt:condition_ext" rts:sequence="1">
      <rts:TargetComponent rts:id="0" rts:instanceName="ConsoleOut0" rts:componentId="RTC:Vendor:example:ConsoleOut:1.0"/>
      <rts:WaitTime rts:waitTime="1000"/>
    </rts:targets>
  </rts:Activation>
  <rts:Groups rts:groupID="g"/>
  <rtsExt:Properties rtsExt:name="system.owner" rtsExt:value="operator"/>
</rts:RtsProfile>
)";

// The same kind of content under other prefixes (the profile namespace as the default one),
// with the words older tools wrote.
const char* const kOlderDocument = R"(<?xml version="1.0"?>
<RtsProfile xmlns="http://www.openrtp.org/namespaces/rts" xmlns:ns2="http://www.openrtp.org/namespaces/rts_ext"
    xmlns:ns3="http://www.w3.org/2001/XMLSchema-instance" xmlns:rtsExt="urn:something-else"
    xmlns:p="http://www.openrtp.org/namespaces/rts"
    p:id="RTSystem:Old:Sys:0.1" p:version="0.1">
  <Components ns3:type="ns2:component_ext" p:id="RTC:Old:cat:In:1.0" p:instanceName="In0"
      p:pathUri="host/h.host_cxt/In0.rtc" p:isRequired="false">
    <DataPorts p:name="In0.out"/>
    <rtsExt:Location rtsExt:x="5"/>
    <ns2:Location ns2:x="7" ns2:y="8" ns2:width="100" ns2:height="50" ns2:direction="LEFT"/>
  </Components>
  <DataPortConnectors p:connectorId="x" p:name="c" p:dataType="RTC::TimedLong"
      p:interfaceType="CORBA_Any" p:dataflowType="PUSH" p:subscriptionType="Flush">
    <sourceDataPort p:portName="In0.out" p:instanceName="In0" p:componentId="RTC:Old:cat:In:1.0"/>
    <targetDataPort p:portName="Out0.in" p:instanceName="Out0" p:componentId="RTC:Old:cat:Out:1.0"/>
  </DataPortConnectors>
</RtsProfile>
)";

// The sample carries one of nearly everything the model holds, so each check below ties an element
// or attribute in kToolDocument to the field it must land in. The two components differ on
// purpose: the second has no Location and no configuration sets, which shows how absent parts are
// read.
TEST(RtsProfileXml, ReadsADocumentOfTheMiddlewaresTools) {
  ReadResult result = readProfile(kToolDocument);
  // ASSERT rather than EXPECT: it leaves the test here, before the empty optional would be
  // dereferenced, and prints the reader's reason.
  ASSERT_TRUE(result.profile) << result.error;
  const Profile& profile = *result.profile;
  EXPECT_EQ(profile.id, "RTSystem:Vendor:ConsoleSystem:1.0");
  EXPECT_EQ(profile.abstract, "two consoles");
  EXPECT_EQ(profile.creationDate, "2008-05-06T13:49:53");
  EXPECT_EQ(profile.comment, "a comment");
  ASSERT_EQ(profile.components.size(), 2u);

  const Component& in = profile.components[0];
  EXPECT_EQ(in.id, "RTC:Vendor:example:ConsoleIn:1.0");
  EXPECT_EQ(in.instanceName, "ConsoleIn0");
  EXPECT_EQ(in.pathUri, "localhost/myhost.host_cxt/ConsoleIn0.rtc");
  ASSERT_EQ(in.dataPorts.size(), 1u);
  EXPECT_EQ(in.dataPorts[0].name, "ConsoleIn0.out");
  ASSERT_EQ(in.servicePorts.size(), 1u);
  ASSERT_EQ(in.configurationSets.size(), 2u);
  // Both sets are kept in document order. The one with id "default" counts as values, while
  // "__widget__" counts as a description of how to present them, although both define int_param0.
  EXPECT_FALSE(in.configurationSets[0].isDescription());
  EXPECT_TRUE(in.configurationSets[1].isDescription());
  // find gives a pointer that is null when the name is absent, so it is asserted before the next
  // line reads data through it.
  ASSERT_NE(in.findSet("default")->find("str_param0"), nullptr);
  EXPECT_EQ(in.findSet("default")->find("str_param0")->data, "hello");
  ASSERT_EQ(in.executionContexts.size(), 1u);
  EXPECT_EQ(in.executionContexts[0].kind, "PeriodicExecutionContext");
  EXPECT_DOUBLE_EQ(in.executionContexts[0].rate, 1000.0);
  // The fractional rate "2.5" would come out as 2 if rates were read as integers, which the
  // "1000.0" of the first component could not reveal.
  EXPECT_DOUBLE_EQ(profile.components[1].executionContexts[0].rate, 2.5);
  ASSERT_TRUE(in.location);
  EXPECT_EQ(in.location->x, 93);
  // The negative width is kept as it stands in the document. It is a stored value, not a sign that
  // the box is missing; a missing box is the empty optional checked on the next line.
  EXPECT_EQ(in.location->width, -1);
  EXPECT_FALSE(profile.components[1].location);
  EXPECT_EQ(findProperty(in.properties, "IOR"), "IOR:0000");

  ASSERT_EQ(profile.dataPortConnectors.size(), 1u);
  const DataPortConnector& data = profile.dataPortConnectors[0];
  EXPECT_EQ(data.connectorId, "9c477198-dbf4-4298-9713-c5e1b1b30607");
  EXPECT_EQ(data.dataType, "IDL:RTC/TimedLong:1.0");
  EXPECT_EQ(data.subscriptionType, "flush");
  // The document says pushInterval "0.0", so the optional must be set even though the value is
  // zero. The older sample has no such attribute and must leave it empty.
  ASSERT_TRUE(data.pushInterval);
  EXPECT_EQ(data.source.portName, "ConsoleIn0.out");
  // The port's own attributes give names and an id but no path. The expected text is the
  // COMPONENT_PATH_ID property nested in sourceDataPort, and it equals the pathUri of the
  // ConsoleIn0 component, which is how a port can be matched to one component among several with
  // the same id.
  EXPECT_EQ(data.source.componentPath(), "localhost/myhost.host_cxt/ConsoleIn0.rtc");
  EXPECT_EQ(data.target.instanceName, "ConsoleOut0");
  EXPECT_EQ(findProperty(data.properties, "dataport.buffer.length"), "8");

  ASSERT_EQ(profile.servicePortConnectors.size(), 1u);
  EXPECT_EQ(profile.servicePortConnectors[0].source.portName, "ConsoleIn0.svc");
  EXPECT_EQ(profile.servicePortConnectors[0].target.portName, "ConsoleOut0.svc");

  ASSERT_TRUE(profile.activation);
  // The document lists sequence 2 (ConsoleIn0) before sequence 1 (ConsoleOut0), so a result in
  // document order would fail here. Sorted, order[0] is ConsoleOut0 with its wait of 1000 and
  // order[1] is ConsoleIn0 with its preceding condition.
  std::vector<Condition> order = profile.activation->sortedTargets();
  ASSERT_EQ(order.size(), 2u);
  EXPECT_EQ(order[0].target.instanceName, "ConsoleOut0");
  // value_or(-1) turns an absent wait time into a plain mismatch with 1000 instead of reading an
  // empty optional.
  EXPECT_EQ(order[0].waitTimeMs.value_or(-1), 1000);
  ASSERT_TRUE(order[1].preceding);
  EXPECT_EQ(order[1].preceding->timeoutMs, 100);
  ASSERT_EQ(order[1].preceding->components.size(), 1u);
  EXPECT_EQ(order[1].preceding->components[0].instanceName, "ConsoleOut0");
  // The sample has an Activation element but no Deactivation, and the absent one must stay empty
  // rather than become an empty list of targets.
  EXPECT_FALSE(profile.deactivation);

  EXPECT_EQ(findProperty(profile.properties, "system.owner"), "operator");
  // Exactly one note also proves that no other kind of element in the sample was skipped. A new
  // element in kToolDocument that the model does not hold would change this count.
  ASSERT_EQ(result.notes.size(), 1u);
  EXPECT_NE(result.notes[0].find("rts:Groups"), std::string::npos) << result.notes[0];
}

// In XML a default namespace applies to elements but not to attributes without a prefix. That is
// why the sample leaves its elements bare yet writes p:id and p:name, with p bound to the same URI
// as the default: a reader must resolve both forms to one namespace.
TEST(RtsProfileXml, MatchesNamespacesNotPrefixesAndOlderWords) {
  ReadResult result = readProfile(kOlderDocument);
  ASSERT_TRUE(result.profile) << result.error;
  const Profile& profile = *result.profile;
  EXPECT_EQ(profile.id, "RTSystem:Old:Sys:0.1");
  ASSERT_EQ(profile.components.size(), 1u);
  const Component& in = profile.components[0];
  EXPECT_EQ(in.instanceName, "In0");
  EXPECT_FALSE(in.isRequired);
  ASSERT_EQ(in.dataPorts.size(), 1u);
  // rtsExt is bound to another namespace here: only ns2:Location is the box.
  ASSERT_TRUE(in.location);
  // The foreign Location comes first in the document with x="5", so matching by the familiar
  // prefix, or taking the first element with that local name, would give 5 instead of 7.
  EXPECT_EQ(in.location->x, 7);
  EXPECT_EQ(in.location->height, 50);
  // Lower case applies to the direction of a box as well as to connector words: "LEFT" is read as
  // "left".
  EXPECT_EQ(in.location->direction, "left");
  ASSERT_EQ(profile.dataPortConnectors.size(), 1u);
  const DataPortConnector& data = profile.dataPortConnectors[0];
  // The sample spells these "PUSH", "Flush" and "CORBA_Any". Code that compares them later can
  // therefore use the lower-case words without folding case itself.
  EXPECT_EQ(data.dataflowType, "push");
  EXPECT_EQ(data.subscriptionType, "flush");
  EXPECT_EQ(data.interfaceType, "corba_any");
  // A data type may be written as a scoped name, "RTC::TimedLong", or as a repository id,
  // "IDL:RTC/TimedLong:1.0". Both reduce to "TimedLong", so ports and connectors using different
  // spellings can be compared by this local name.
  EXPECT_EQ(localTypeName(data.dataType), "TimedLong");
  EXPECT_EQ(localTypeName("IDL:RTC/TimedLong:1.0"), "TimedLong");
  EXPECT_FALSE(data.pushInterval);
  ASSERT_EQ(result.notes.size(), 1u);  // the foreign rtsExt:Location
}

TEST(RtsProfileXml, RefusesWhatIsNoProfile) {
  struct Case {
    const char* text;
    const char* words;
  } cases[] = {
      {"", "not an XML document"},
      {"<rts:RtsProfile xmlns:rts=\"http://www.openrtp.org/namespaces/rts\">",
       "not an XML document"},
      {"<RtsProfile/>", "not an RtsProfile"},
      {"<x:RtsProfile xmlns:x=\"urn:other\"/>", "not an RtsProfile"},
  };
  // The first two texts, an empty one and one with an unclosed root, fail as XML. The last two are
  // well formed but fail on the root: one has the right local name in no namespace, the other in a
  // foreign one. The loop looks for a phrase within the error, so the message may carry further
  // detail.
  for (const Case& c : cases) {
    ReadResult result = readProfile(c.text);
    EXPECT_FALSE(result.profile) << c.text;
    EXPECT_NE(result.error.find(c.words), std::string::npos) << c.text << ": " << result.error;
  }
  // A file that cannot be opened is reported through the same result as a bad document, with the
  // path in the error so the user can tell which file was meant.
  ReadResult missing = readProfileFile("/nonexistent/system.xml");
  EXPECT_FALSE(missing.profile);
  EXPECT_NE(missing.error.find("/nonexistent/system.xml"), std::string::npos);
}

// What other readers of the format need: the namespaces, the xsi:type of every extended
// element and the required attributes.
TEST(RtsProfileXml, WritesAValidDocumentThatReadsBackTheSame) {
  // The profile is read, changed, written and checked in two ways: the text against what other
  // tools require, then the text against our own reader.
  ReadResult first = readProfile(kToolDocument);
  ASSERT_TRUE(first.profile);
  Profile profile = *first.profile;
  // The second component had no configuration sets and the push interval was zero. These edits put
  // values into the model that the source document never held, so they can reach the output only
  // through the writer. 0.25 is exact in binary, which keeps the comparison after the decimal
  // round trip simple.
  profile.components[1].configurationSets.push_back({"default", {{"rate", "0.1"}}});
  profile.dataPortConnectors[0].pushInterval = 0.25;
  std::string text = writeProfile(profile);

  // The output is parsed with pugixml directly, so a mistake shared by our reader and writer
  // cannot hide. pugixml does not resolve namespaces: the names and paths below are compared
  // literally, prefix included, and therefore also fix the prefixes the writer uses.
  pugi::xml_document document;
  ASSERT_TRUE(document.load_string(text.c_str())) << text;
  pugi::xml_node root = document.document_element();
  EXPECT_STREQ(root.name(), "rts:RtsProfile");
  EXPECT_STREQ(root.attribute("xmlns:rts").value(), kRtsNamespace);
  EXPECT_STREQ(root.attribute("xmlns:rtsExt").value(), kRtsExtNamespace);
  EXPECT_STREQ(root.attribute("xmlns:xsi").value(), kXsiNamespace);
  // An attribute converts to true when it exists, even with an empty value, so this checks
  // presence and not content.
  for (const char* attribute :
       {"rts:id", "rts:abstract", "rts:creationDate", "rts:updateDate", "rts:version"})
    EXPECT_TRUE(root.attribute(attribute)) << attribute;
  // One row per extended element: where it sits, the xsi:type it must carry and the attributes
  // that must be present. A row applies to every node its path selects, so both components and all
  // their ports are covered.
  struct Expected {
    const char* path;
    const char* type;
    std::vector<const char*> attributes;
  } expected[] = {
      {"/rts:RtsProfile/rts:Components",
       "rtsExt:component_ext",
       {"rts:id", "rts:instanceName", "rts:pathUri", "rts:activeConfigurationSet",
        "rts:compositeType", "rts:isRequired"}},
      {"/rts:RtsProfile/rts:Components/rts:DataPorts", "rtsExt:dataport_ext", {"rts:name"}},
      {"/rts:RtsProfile/rts:Components/rts:ServicePorts", "rtsExt:serviceport_ext", {"rts:name"}},
      {"/rts:RtsProfile/rts:Components/rts:ExecutionContexts",
       "rtsExt:execution_context_ext",
       {"rts:id", "rts:kind", "rts:rate"}},
      {"/rts:RtsProfile/rts:DataPortConnectors",
       "rtsExt:dataport_connector_ext",
       {"rts:connectorId", "rts:name", "rts:dataType", "rts:interfaceType", "rts:dataflowType"}},
      {"/rts:RtsProfile/rts:DataPortConnectors/rts:sourceDataPort",
       "rtsExt:target_port_ext",
       {"rts:portName", "rts:instanceName", "rts:componentId"}},
      {"/rts:RtsProfile/rts:ServicePortConnectors",
       "rtsExt:serviceport_connector_ext",
       {"rts:connectorId", "rts:name"}},
      {"/rts:RtsProfile/rts:ServicePortConnectors/rts:targetServicePort",
       "rtsExt:target_port_ext",
       {"rts:portName", "rts:instanceName", "rts:componentId"}},
      {"/rts:RtsProfile/rts:Activation/rts:targets", "rtsExt:condition_ext", {"rts:sequence"}},
  };
  for (const Expected& e : expected) {
    pugi::xpath_node_set nodes = document.select_nodes(e.path);
    // Without this, a path that matches nothing would run the loop zero times and pass with
    // nothing checked.
    ASSERT_FALSE(nodes.empty()) << e.path;
    for (const auto& node : nodes) {
      // A missing xsi:type yields an empty string here, so it fails the comparison just as a wrong
      // type does.
      EXPECT_STREQ(node.node().attribute("xsi:type").value(), e.type) << e.path;
      for (const char* attribute : e.attributes)
        EXPECT_TRUE(node.node().attribute(attribute)) << e.path << " " << attribute;
    }
  }
  // Every component has a box, the one without a saved box too.
  EXPECT_EQ(document.select_nodes("/rts:RtsProfile/rts:Components/rtsExt:Location").size(), 2u);

  ReadResult again = readProfile(text);
  ASSERT_TRUE(again.profile) << again.error;
  // The first read skipped Groups, so it never entered the model and is not written. A note here
  // would mean the writer emits an element its own reader does not know.
  EXPECT_TRUE(again.notes.empty());
  // Writing what was just read must give the same text, byte for byte, so order, number formatting
  // and defaults are stable. This includes the second component's box: the writer supplied it, the
  // reader now sees it as a saved one, and it must come out unchanged.
  EXPECT_EQ(writeProfile(*again.profile), text);
  // The text comparison alone would still pass if the writer dropped a field both times, so the
  // values changed above, and some carried over, are checked in the model itself.
  EXPECT_EQ(again.profile->components[1].findSet("default")->find("rate")->data, "0.1");
  EXPECT_DOUBLE_EQ(again.profile->dataPortConnectors[0].pushInterval.value_or(0), 0.25);
  EXPECT_DOUBLE_EQ(again.profile->components[1].executionContexts[0].rate, 2.5);
  EXPECT_EQ(again.profile->activation->targets.size(), 2u);
}

// A document beyond the bound is refused before it is parsed, and an endless file is read
// only that far: one line, and memory of the bound's size.
TEST(RtsProfileXml, RefusesDocumentsBeyondTheBound) {
  // The bound is inclusive: a text of exactly kMaxProfileBytes reaches the parser and fails there
  // as blank, while one more byte fails on size. The two different errors show on which side of
  // the check each text fell.
  std::string atBound(kMaxProfileBytes, ' ');
  EXPECT_NE(readProfile(atBound).error.find("not an XML document"), std::string::npos);
  std::string beyond(kMaxProfileBytes + 1, ' ');
  EXPECT_EQ(readProfile(beyond).error, "larger than 4 MiB: not a system profile");
  // /dev/zero never reaches an end, so reading until end of file would not return. The reader has
  // to stop one byte past the bound, which is enough to know the file is too large, and the error
  // is the in-memory one with the path in front.
  ReadResult endless = readProfileFile("/dev/zero");
  EXPECT_FALSE(endless.profile);
  EXPECT_EQ(endless.error, "/dev/zero: larger than 4 MiB: not a system profile");
}

// The component has just an id and an instance name, so this also shows that a model left mostly
// at its defaults produces a document the reader accepts.
TEST(RtsProfileXml, WritesFilesWhole) {
  std::string path = ::testing::TempDir() + "/rtsprofile_test.xml";
  Profile profile;
  profile.id = systemId("V", "S", "1.0");
  Component component;
  component.id = componentId("KJV", "Image", "PairMatcher", "1.0");
  component.instanceName = "PairMatcher0";
  profile.components.push_back(component);
  // An empty string is success here, the reverse of the usual truth test: a caller must check for
  // empty, not for non-empty.
  ASSERT_EQ(writeProfileFile(path, profile), "");
  ReadResult result = readProfileFile(path);
  ASSERT_TRUE(result.profile) << result.error;
  EXPECT_EQ(result.profile->components[0].id, "RTC:KJV:Image:PairMatcher:1.0");
  // The parent directory does not exist, so no file can be created, and the failure comes back as
  // a reason string rather than an exception.
  EXPECT_NE(writeProfileFile("/nonexistent/dir/x.xml", profile), "");
  std::remove(path.c_str());
}

// A save onto a full disk: the profile saved before stays whole and the reason is told.
TEST(RtsProfileFile, ASaveOnAFullDiskKeepsTheEarlierProfile) {
  testsupport::FullDisk disk(256 * 1024);
  // This must come before the first use of disk.path(): everything below depends on the small disk
  // being mounted.
  SKIP_UNLESS_MOUNTED(disk);
  const std::string path = disk.path() + "/system.xml";
  Profile profile;
  profile.id = "RTSystem:KJV:Earlier:1.0";
  ASSERT_EQ(writeProfileFile(path, profile), "");
  // The exact bytes are kept before the disk is filled, as the later check is that the file is
  // untouched, not merely that it still parses. The first save has to happen while there is room.
  const std::string earlier = testsupport::readFile(path);
  ASSERT_TRUE(disk.fill());
  // A different id makes the second document differ from the first, so a save that replaced the
  // file would show up in the comparison below.
  profile.id = "RTSystem:KJV:Later:1.0";
  EXPECT_EQ(writeProfileFile(path, profile),
            "cannot write '" + path + "': No space left on device");
  // The target is replaced by a rename after the temporary file is complete, so running out of
  // space before that leaves the earlier bytes in place.
  EXPECT_EQ(testsupport::readFile(path), earlier);
  // A failed save could leave its temporary file behind, taking up space on a disk that is already
  // full. The empty result expects nothing left beside system.xml.
  EXPECT_EQ(testsupport::strayFiles(disk.path(), "system\\.xml"), "");
}

}  // namespace
}  // namespace rtsprofile
