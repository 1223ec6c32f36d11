# Made by tools/unity-groups: the test files of each program that compile as one unit.

veltrane_unity_group(test_app_gui 1
  ${PROJECT_SOURCE_DIR}/tests/app/AppGui.cpp
  ${PROJECT_SOURCE_DIR}/tests/app/AppGuiSupport.cpp
  ${PROJECT_SOURCE_DIR}/tests/app/AppGuiMain.cpp)
veltrane_unity_group(test_capturefiles 1
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/capturefiles/CaptureFileTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/capturefiles/TimeOutliersTest.cpp)
veltrane_unity_group(test_capturefiles_report 1
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/capturefiles/report/MarkdownTextTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/capturefiles/report/ReportClientTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/capturefiles/report/ReportDatesTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/capturefiles/report/ReportDocumentTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/capturefiles/report/ReportTablesTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/capturefiles/report/ReportTimelineTest.cpp)
veltrane_unity_group(test_decode 1
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/decode/DecodeErrorTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/decode/FrameTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/decode/TsharkLocationTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/decode/check/DecodeComparisonTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/decode/fields/FrameLineTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/decode/management/ManagementSelectionTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/decode/pipeline/ManagementMergeTest.cpp)
veltrane_unity_group(test_decode 2
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/decode/TsharkQueriesTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/decode/pipeline/StreamTeeTest.cpp)
veltrane_unity_group(test_decode_base 1
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/decode/base/BaseValuesTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/decode/base/ChunkedListTest.cpp)
veltrane_unity_group(test_decode_tshark 1
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/decode/EndToEnd_tshark.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/decode/TsharkQueries_tshark.cpp)
veltrane_unity_group(test_decode_tshark 2
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/decode/KeyMessages_tshark.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/decode/check/TsharkCheck_tshark.cpp)
veltrane_unity_group(test_decode_tshark 3
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/decode/ProtectedSizes_tshark.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/decode/fields/FrameLine_tshark.cpp)
veltrane_unity_group(test_decode_tshark 4
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/decode/TestKit_tshark.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/decode/outline/ElementOutline_tshark.cpp)
veltrane_unity_group(test_decode_tshark 5
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/decode/check/ReferenceCapture_tshark.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/decode/management/ManagementDecoder_tshark.cpp)
veltrane_unity_group(test_element_readers 1
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/elements/readers/BasicReaderTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/elements/readers/ElementReaderTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/elements/readers/HEEHTReaderTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/elements/readers/HTVHTReaderTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/elements/readers/ManagementBodyReaderTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/elements/readers/MultiLinkReaderTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/elements/readers/NeighbourReaderTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/elements/readers/SecurityReaderTest.cpp)
veltrane_unity_group(test_element_readers 2
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/elements/readers/MultipleBSSIDReaderTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/elements/readers/VendorReaderTest.cpp)
veltrane_unity_group(test_elements 1
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/elements/DetailsTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/elements/EDCATest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/elements/ElementIDTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/elements/ElementsTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/elements/InheritanceTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/elements/OperatingModeTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/elements/SSIDTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/elements/TrafficIndicationTest.cpp)
veltrane_unity_group(test_hints_base 1
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/hints/base/HintConfigurationTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/hints/base/HintResultsTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/hints/base/ThresholdsTest.cpp)
veltrane_unity_group(test_hints_engine 1
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/hints/engine/ConnectionFloodJudgingCostTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/hints/engine/CoverageChannelRowsTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/hints/engine/HintEngineTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/hints/engine/JudgedWindowsTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/hints/engine/ReadoutSessionsTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/hints/engine/ReadoutTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/hints/engine/UsualLevelsTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/hints/engine/WindowScanTest.cpp)
veltrane_unity_group(test_hints_engine 2
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/hints/engine/FloodJudgingCostTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/hints/engine/JudgedScenariosTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/hints/engine/LoginFloodJudgingCostTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/hints/engine/StepChainTest.cpp)
veltrane_unity_group(test_hints_engine 3
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/hints/engine/LossRowsTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/hints/engine/ReadoutCoverageTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/hints/engine/SessionJudgingTest.cpp)
veltrane_unity_group(test_hints_engine 4
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/hints/engine/MergeTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/hints/engine/ReadoutLinksTest.cpp)
veltrane_unity_group(test_hints_engine 5
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/hints/engine/RoamRowsTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/hints/engine/StepReportTest.cpp)
veltrane_unity_group(test_hints_facts 1
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/hints/facts/BandsTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/hints/facts/CallAndRoamWordsTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/hints/facts/CollectFactsTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/hints/facts/ConnectionTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/hints/facts/DelayFactsTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/hints/facts/DeliveryTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/hints/facts/EventPositionsTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/hints/facts/FactTextsTest.cpp)
veltrane_unity_group(test_hints_facts 2
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/hints/facts/ConnectionSearchTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/hints/facts/DisconnectsTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/hints/facts/FinishFactsTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/hints/facts/FloodCostTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/hints/facts/HintFactsTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/hints/facts/LoginFactsTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/hints/facts/MistFactsTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/hints/facts/ReferenceFactsTest.cpp)
veltrane_unity_group(test_hints_facts 3
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/hints/facts/HistoryTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/hints/facts/LoginSearchTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/hints/facts/MistSeriesFactsTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/hints/facts/ServingTest.cpp)
veltrane_unity_group(test_hints_rules 1
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/hints/rules/APCauseRulesTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/hints/rules/APSideRulesTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/hints/rules/CoverageRulesTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/hints/rules/JoinRulesTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/hints/rules/LeverTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/hints/rules/LoginRulesTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/hints/rules/RateControlTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/hints/rules/RateLimitTest.cpp)
veltrane_unity_group(test_hints_rules 2
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/hints/rules/ChannelRulesTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/hints/rules/DisconnectRulesTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/hints/rules/RoamRulesTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/hints/rules/RuleTableTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/hints/rules/WordingTest.cpp)
veltrane_unity_group(test_hints_rules 3
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/hints/rules/LinkMeasuresTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/hints/rules/SteeringRulesTest.cpp)
veltrane_unity_group(test_host 1
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/host/AppBuildTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/host/ChannelTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/host/ClockTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/host/LogTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/host/NotationTest.cpp)
veltrane_unity_group(test_link 1
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/analysis/AccessCategoriesTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/analysis/BSSEntryTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/analysis/BSSTableDiscoveryTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/analysis/BeaconsTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/analysis/SignalStatsTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/events/CodeTablesTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/events/DisconnectSenderTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/events/EapolKeyMessageTest.cpp)
veltrane_unity_group(test_link 2
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/analysis/BSSChannelTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/analysis/BSSTableQueriesTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/analysis/GroupTrafficTest.cpp)
veltrane_unity_group(test_link 3
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/analysis/BSSTableTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/analysis/BlockAckCountsTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/analysis/LinkCountersTest.cpp)
veltrane_unity_group(test_link 4
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/analysis/BlockAckPropertyTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/events/EventWordsTest.cpp)
veltrane_unity_group(test_link 5
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/analysis/BucketMapTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/analysis/LinkMetricsQueriesTest.cpp)
veltrane_unity_group(test_link 6
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/analysis/DelaysTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/analysis/OtherStationsTest.cpp)
veltrane_unity_group(test_link 7
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/analysis/EngineConfigurationTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/analysis/RateCeilingTest.cpp)
veltrane_unity_group(test_link 8
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/analysis/EnumMapTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/events/APFrameRunTest.cpp)
veltrane_unity_group(test_link 9
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/analysis/FlatMapTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/events/ClientProfileTest.cpp)
veltrane_unity_group(test_link 10
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/analysis/IntervalBucketsTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/events/ConnectionTrackerTest.cpp)
veltrane_unity_group(test_link 11
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/analysis/RatesTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/events/EventExtractorTest.cpp)
veltrane_unity_group(test_link 12
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/analysis/SequenceOutcomesTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/events/EAPExchangesTest.cpp)
veltrane_unity_group(test_live_runner_session 1
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/live/runner/session/CaptureControlTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/live/runner/session/FramePathTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/live/runner/session/LiveSessionStartTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/live/runner/session/MessageLoopTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/live/runner/session/PlanLogTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/live/runner/session/PlanSteppingTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/live/runner/session/RunEndsTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/live/runner/session/RunnerTickTest.cpp)
veltrane_unity_group(test_live_runner_session 2
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/live/runner/session/LiveSessionEndTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/live/runner/session/SensorAwayTest.cpp)
veltrane_unity_group(test_live_runner_session_ssh 1
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/live/runner/session/LiveSessionStart_ssh.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/live/runner/session/SessionKeeping_ssh.cpp)
veltrane_unity_group(test_live_runner_session_tshark 1
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/live/runner/session/CaptureControl_tshark.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/live/runner/session/LiveSessionJudged_tshark.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/live/runner/session/LiveSessionRun_tshark.cpp)
veltrane_unity_group(test_model_plots 1
  ${PROJECT_SOURCE_DIR}/tests/VeltraneModel/plots/APFramesPlotTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneModel/plots/PlotBoundsTest.cpp)
veltrane_unity_group(test_recording 1
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/recording/CaptureRecorderTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/recording/JudgedVerdictTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/recording/RecordingSpaceTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/recording/SessionMetadataFilesTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/recording/SessionMetadataLookupsTest.cpp)
veltrane_unity_group(test_recording 2
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/recording/CaptureStatusLineTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/recording/SessionMetadataTest.cpp)
veltrane_unity_group(test_sensor 1
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/sensor/CaptureFilterTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/sensor/CaptureStatusTest.cpp)
veltrane_unity_group(test_session 1
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/session/CaptureHealthTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/session/ReorderBufferTest.cpp)
veltrane_unity_group(test_session_replay 1
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/session/replay/FrameStoreTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/session/replay/ReplayFuzzTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/session/replay/ReplayPlayerTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/session/replay/ServingLinkTest.cpp)
veltrane_unity_group(test_ui_sidebar 1
  ${PROJECT_SOURCE_DIR}/tests/VeltraneUI/Sidebar/RenameEndToEndTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneUI/Sidebar/SessionSidebarTest.cpp)
veltrane_unity_group(test_ui_start 1
  ${PROJECT_SOURCE_DIR}/tests/VeltraneUI/StartView/LoadsRecordingsTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneUI/StartView/RecordingMenuTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneUI/StartView/StartTilesTest.cpp)
veltrane_unity_group(test_veltrane_cap 1
  ${PROJECT_SOURCE_DIR}/tests/sensor-software/veltrane-cap/LiveTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/sensor-software/veltrane-cap/MakefileTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/sensor-software/veltrane-cap/OfflineTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/sensor-software/veltrane-cap/RobustnessTest.cpp)
veltrane_unity_group(veltrane_cap_testkit 1
  ${PROJECT_SOURCE_DIR}/tests/sensor-software/veltrane-cap/CapFrames.cpp
  ${PROJECT_SOURCE_DIR}/tests/sensor-software/veltrane-cap/CapRun.cpp
  ${PROJECT_SOURCE_DIR}/tests/sensor-software/veltrane-cap/TunRadiotap.cpp)
veltrane_unity_group(veltrane_testkit 1
  ${PROJECT_SOURCE_DIR}/tests/kit/Bytes.cpp
  ${PROJECT_SOURCE_DIR}/tests/kit/Capture.cpp
  ${PROJECT_SOURCE_DIR}/tests/kit/Control.cpp
  ${PROJECT_SOURCE_DIR}/tests/kit/Elements.cpp
  ${PROJECT_SOURCE_DIR}/tests/kit/Frame.cpp
  ${PROJECT_SOURCE_DIR}/tests/kit/Management.cpp
  ${PROJECT_SOURCE_DIR}/tests/kit/Packet.cpp
  ${PROJECT_SOURCE_DIR}/tests/kit/Processes.cpp)
veltrane_unity_group(veltrane_testkit 2
  ${PROJECT_SOURCE_DIR}/tests/kit/Data.cpp
  ${PROJECT_SOURCE_DIR}/tests/kit/Radiotap.cpp)
