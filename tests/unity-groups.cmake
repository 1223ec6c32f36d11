# Made by tools/unity-groups: the test files of each program that compile as one unit.

veltrane_unity_group(test_app_gui 1
  ${PROJECT_SOURCE_DIR}/tests/app/AppGui.cpp
  ${PROJECT_SOURCE_DIR}/tests/app/AppGuiSupport.cpp
  ${PROJECT_SOURCE_DIR}/tests/app/AppGuiMain.cpp)
veltrane_unity_group(test_app_window 1
  ${PROJECT_SOURCE_DIR}/tests/app/OutsideTextTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/app/StartNoticesTest.cpp)
veltrane_unity_group(test_capturefiles 1
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/capturefiles/CaptureFileTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/capturefiles/CaptureInventoryTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/capturefiles/CaptureSourceTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/capturefiles/PacketHeaderTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/capturefiles/PcapFileTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/capturefiles/TimeOutliersTest.cpp)
veltrane_unity_group(test_capturefiles 2
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/capturefiles/PcapngWriterTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/capturefiles/TruncationTest.cpp)
veltrane_unity_group(test_capturefiles 3
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/capturefiles/CaptureInventoryBoundTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/capturefiles/CaptureReadStopTest.cpp)
veltrane_unity_group(test_capturefiles_import 1
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/capturefiles/import/CaptureImportFuzzTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/capturefiles/import/CaptureImportHTTPMistTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/capturefiles/import/CaptureImportWriterTest.cpp)
veltrane_unity_group(test_capturefiles_report 1
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/capturefiles/report/MarkdownTextTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/capturefiles/report/ReportClientTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/capturefiles/report/ReportDatesTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/capturefiles/report/ReportDocumentTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/capturefiles/report/ReportEscapingTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/capturefiles/report/ReportFuzzTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/capturefiles/report/ReportRejudgeTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/capturefiles/report/ReportRenderTest.cpp)
veltrane_unity_group(test_capturefiles_report 2
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/capturefiles/report/ReportLinesTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/capturefiles/report/ReportSectionsTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/capturefiles/report/ReportTablesTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/capturefiles/report/ReportTimelineTest.cpp)
veltrane_unity_group(test_decode 1
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/decode/DecodeErrorTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/decode/FrameTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/decode/TsharkLocationTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/decode/TsharkQueriesTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/decode/check/DecodeComparisonTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/decode/check/ModuleResourcesTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/decode/check/ReferenceCheckTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/decode/check/TsharkCheckTest.cpp)
veltrane_unity_group(test_decode 2
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/decode/fields/FrameLineTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/decode/management/ManagementDecoderTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/decode/outline/ElementOutlineTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/decode/pipeline/ManagementMergeTest.cpp)
veltrane_unity_group(test_decode 3
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/decode/management/ManagementSelectionTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/decode/pipeline/StreamTeeTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/decode/survey/RadiotapSurveyTest.cpp)
veltrane_unity_group(test_decode_base 1
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/decode/base/BaseValuesTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/decode/base/ChunkedListTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/decode/base/CompactTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/decode/base/MACAddressTest.cpp)
veltrane_unity_group(test_decode_tshark 1
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/decode/EndToEnd_tshark.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/decode/TestKit_tshark.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/decode/TsharkQueries_tshark.cpp)
veltrane_unity_group(test_decode_tshark 2
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/decode/KeyMessages_tshark.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/decode/check/TsharkCheck_tshark.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/decode/management/ManagementDecoder_tshark.cpp)
veltrane_unity_group(test_decode_tshark 3
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/decode/ProtectedSizes_tshark.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/decode/fields/FrameLine_tshark.cpp)
veltrane_unity_group(test_decode_tshark 4
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/decode/check/ReferenceCapture_tshark.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/decode/outline/ElementOutline_tshark.cpp)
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
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/hints/engine/SessionJudgingTest.cpp)
veltrane_unity_group(test_hints_engine 3
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/hints/engine/LossRowsTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/hints/engine/ReadoutCoverageTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/hints/engine/StepChainTest.cpp)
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
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/host/ChildEnvironmentTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/host/ClockTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/host/FailureTextTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/host/LogTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/host/MacWiFiTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/host/Nl80211WiFiReaderTest.cpp)
veltrane_unity_group(test_host 2
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/host/NotationTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/host/ProcessRunnerTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/host/ReferenceFlowTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/host/TasksTest.cpp)
veltrane_unity_group(test_host 3
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/host/IsolatedTextTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/host/MarkdownTextTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/host/RegularFileTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/host/ReleaseFeedTest.cpp)
veltrane_unity_group(test_link 1
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/analysis/AccessCategoriesTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/analysis/BSSChannelTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/analysis/BSSEntryTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/analysis/BSSTableDiscoveryTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/analysis/BeaconsTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/analysis/BlockAckCountsTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/analysis/BucketMapTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/analysis/DelaysTest.cpp)
veltrane_unity_group(test_link 2
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/analysis/BSSTableQueriesTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/analysis/BlockAckPropertyTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/analysis/EngineConfigurationTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/analysis/EnumMapTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/analysis/FlatMapTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/analysis/RatesTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/analysis/SequenceOutcomesTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/analysis/SignalStatsTest.cpp)
veltrane_unity_group(test_link 3
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/analysis/BSSTableTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/analysis/BlockAckTrackerTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/events/CodeTablesTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/events/DisconnectSenderTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/events/EapolKeyMessageTest.cpp)
veltrane_unity_group(test_link 4
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/analysis/ClientSilenceTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/events/EventWordsTest.cpp)
veltrane_unity_group(test_link 5
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/analysis/ForgedFramesTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/analysis/PowerSaveTrackerTest.cpp)
veltrane_unity_group(test_link 6
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/analysis/IntervalBucketsTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/analysis/LinkAnalyzerTest.cpp)
veltrane_unity_group(test_link 7
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/analysis/FirstTryTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/analysis/FrameStretchesTest.cpp)
veltrane_unity_group(test_live_locks 1
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/live/plan/locks/LockPlannerFuzzTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/live/plan/locks/LockPlannerTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/live/plan/locks/LockProposalTest.cpp)
veltrane_unity_group(test_live_plan 1
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/live/plan/CapturesTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/live/plan/DeafWatchTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/live/plan/DiscoveryTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/live/plan/FocusTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/live/plan/LocksTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/live/plan/PlanFiltersTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/live/plan/PlanTextsTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/live/plan/PlanWalkTest.cpp)
veltrane_unity_group(test_live_plan 2
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/live/plan/RecoveryTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/live/plan/SearchTest.cpp)
veltrane_unity_group(test_live_run 1
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/live/plan/run/LiveRunEndTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/live/plan/run/LiveRunFoldTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/live/plan/run/LiveRunMistTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/live/plan/run/LiveRunStressTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/live/plan/run/LiveStateTest.cpp)
veltrane_unity_group(test_live_run 2
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/live/plan/run/LiveRunTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/live/plan/run/MistReadsTest.cpp)
veltrane_unity_group(test_live_runner_control 1
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/live/runner/control/BoundedLinkTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/live/runner/control/RunControlTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/live/runner/control/SurveyFailuresTest.cpp)
veltrane_unity_group(test_live_runner_fetch 1
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/live/runner/fetch/FetchFuzzTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/live/runner/fetch/MergeFetchedTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/live/runner/fetch/WatchedStatusesTest.cpp)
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
veltrane_unity_group(test_live_values 1
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/live/runner/values/LiveErrorTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/live/runner/values/LiveOptionsTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/live/runner/values/SearchChannelsTest.cpp)
veltrane_unity_group(test_mist 1
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/mist/HTTPMistClientTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/mist/MistAPEventTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/mist/MistAPReadTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/mist/MistAnswerFuzzTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/mist/MistClientEventTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/mist/MistErrorTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/mist/MistJSONTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/mist/MistRateBudgetTest.cpp)
veltrane_unity_group(test_mist 2
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/mist/HTTPMistSiteTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/mist/MistClientPollerTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/mist/MistFailureTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/mist/MistRecordFuzzTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/mist/MistRequestTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/mist/MistSeriesParsedTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/mist/MistTokenStoreTest.cpp)
veltrane_unity_group(test_mist 3
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/mist/MistClientStatsTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/mist/MistConfigurationTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/mist/MistSeriesSessionTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/mist/MistSiteFuzzTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/mist/MistViewTest.cpp)
veltrane_unity_group(test_mist 4
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/mist/MistDeviceStatsTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/mist/MistSeriesUpkeepTest.cpp)
veltrane_unity_group(test_mist 5
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/mist/MistRadioClientsTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/mist/MistSampleTest.cpp)
veltrane_unity_group(test_model_library 1
  ${PROJECT_SOURCE_DIR}/tests/VeltraneModel/library/RecentRecordingTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneModel/library/RecordingLibraryTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneModel/library/RecordingQueryTest.cpp)
veltrane_unity_group(test_model_newsession 1
  ${PROJECT_SOURCE_DIR}/tests/VeltraneModel/newsession/ChannelRulesTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneModel/newsession/ClientFactsTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneModel/newsession/MistProblemTextTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneModel/newsession/RoamCandidatesTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneModel/newsession/RoamChoicesTest.cpp)
veltrane_unity_group(test_model_overview 1
  ${PROJECT_SOURCE_DIR}/tests/VeltraneModel/overview/CaptureHealthTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneModel/overview/JoinTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneModel/overview/MacWiFiTextsTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneModel/overview/OverviewChipsTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneModel/overview/OverviewLocksTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneModel/overview/OverviewModelTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneModel/overview/OutsideNamesTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneModel/overview/OverviewVerdictTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneModel/overview/WiresharkFilterTest.cpp)
veltrane_unity_group(test_model_panes 1
  ${PROJECT_SOURCE_DIR}/tests/VeltraneModel/panes/BSSDetailTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneModel/panes/ChainGapTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneModel/panes/ChannelLoadTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneModel/panes/ClientFitTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneModel/panes/ClientSummaryTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneModel/panes/LoadPlotTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneModel/panes/MistRowsTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneModel/panes/SensorListeningTest.cpp)
veltrane_unity_group(test_model_panes 2
  ${PROJECT_SOURCE_DIR}/tests/VeltraneModel/panes/ContextRowTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneModel/panes/ServingCardTest.cpp)
veltrane_unity_group(test_model_plots 1
  ${PROJECT_SOURCE_DIR}/tests/VeltraneModel/plots/APFramesPlotTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneModel/plots/ClockTicksTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneModel/plots/DirectionPlotTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneModel/plots/NetworkSignalPlotTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneModel/plots/PlotBoundsTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneModel/plots/SharedTextTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneModel/plots/TimeAxisDrawnTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneModel/plots/TimeAxisModelTest.cpp)
veltrane_unity_group(test_model_plots 2
  ${PROJECT_SOURCE_DIR}/tests/VeltraneModel/plots/PlotPointTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneModel/plots/TimeAxisBuildTest.cpp)
veltrane_unity_group(test_model_snapshot 1
  ${PROJECT_SOURCE_DIR}/tests/VeltraneModel/snapshot/FormatTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneModel/snapshot/MistEventKindTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneModel/snapshot/NamedAPsTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneModel/snapshot/SeriesTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneModel/snapshot/SnapshotTimesTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneModel/snapshot/TimelineEntryTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneModel/snapshot/TimelineFuzzTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneModel/overview/story/StoryCasesTest.cpp)
veltrane_unity_group(test_model_snapshot 2
  ${PROJECT_SOURCE_DIR}/tests/VeltraneModel/snapshot/SessionSnapshotTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneModel/snapshot/TimelineTextsTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneModel/overview/story/StoryPhaseTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneModel/overview/story/StoryTest.cpp)
veltrane_unity_group(test_model_snapshot_build 1
  ${PROJECT_SOURCE_DIR}/tests/VeltraneModel/snapshot/build/ReplayEngineTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneModel/snapshot/build/SnapshotEntryTest.cpp)
veltrane_unity_group(test_recording 1
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/recording/CaptureRecorderTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/recording/CaptureStatusLineTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/recording/FetchedRecorderFilesTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/recording/JSONTopLevelTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/recording/JudgedVerdictTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/recording/KnownFramesTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/recording/PcapStreamCutterTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/recording/RecorderFuzzTest.cpp)
veltrane_unity_group(test_recording 2
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/recording/RecorderKillTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/recording/RecordingFileTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/recording/RecordingReservationTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/recording/RecordingSpaceTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/recording/SessionDirectoryTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/recording/SessionFolderFuzzTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/recording/SessionMetadataFilesTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/recording/SessionMetadataLookupsTest.cpp)
veltrane_unity_group(test_recording 3
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/recording/SessionFolderKillTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/recording/SessionMetadataTest.cpp)
veltrane_unity_group(test_recording 4
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/recording/RecordingSweepTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/recording/SessionRecordProcessesTest.cpp)
veltrane_unity_group(test_sensor 1
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/sensor/CaptureFilterTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/sensor/CaptureStatusTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/sensor/ClockModelTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/sensor/ClockSyncTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/sensor/KeyValueLineTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/sensor/LineParsersFuzzTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/sensor/RecordListingTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/sensor/ReplaySensorLinkTest.cpp)
veltrane_unity_group(test_sensor 2
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/sensor/SSHSensorLinkTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/sensor/SensorClaimTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/sensor/SensorCommandTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/sensor/SensorFailureTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/sensor/SensorLinkTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/sensor/SensorStatusTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/sensor/ShellQuotingTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/sensor/SimulatedSensorLinkTest.cpp)
veltrane_unity_group(test_sensor_ssh 1
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/sensor/ClockSync_ssh.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/sensor/SSHCapture_ssh.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/sensor/SSHSensorLink_ssh.cpp)
veltrane_unity_group(test_sensor_tshark 1
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/sensor/ReplaySensorLink_tshark.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/sensor/SSHCapture_tshark.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/sensor/SensorRecorder_tshark.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/sensor/SimulatedSensorLink_tshark.cpp)
veltrane_unity_group(test_sensorpackage 1
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/sensorpackage/SensorFitTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/sensorpackage/SensorSourcesTest.cpp)
veltrane_unity_group(test_sensorpackage_ssh 1
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/sensorpackage/PackageCopy_ssh.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/sensorpackage/SensorUpdate_ssh.cpp)
veltrane_unity_group(test_session 1
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/session/CaptureHealthTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/session/ReorderBufferTest.cpp)
veltrane_unity_group(test_session_replay 1
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/session/replay/FrameStoreTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/session/replay/ReplayFuzzTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/session/replay/ReplayPlayerTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/session/replay/ServingLinkTest.cpp)
veltrane_unity_group(test_session_summary 1
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/session/summary/SummaryBuilderTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/session/summary/SummaryTextTest.cpp)
veltrane_unity_group(test_session_summary_tshark 1
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/session/summary/RecordingLoad_tshark.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneKit/session/summary/SummaryEndToEnd_tshark.cpp)
veltrane_unity_group(test_ui 1
  ${PROJECT_SOURCE_DIR}/tests/VeltraneUI/AppSettingsFuzzTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneUI/AppSettingsProcessTest.cpp)
veltrane_unity_group(test_ui 2
  ${PROJECT_SOURCE_DIR}/tests/VeltraneUI/AppSettingsTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneUI/SettingsBackendTest.cpp)
veltrane_unity_group(test_ui_display 1
  ${PROJECT_SOURCE_DIR}/tests/VeltraneUI/Appearance_display.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneUI/PlotLayers_display.cpp)
veltrane_unity_group(test_ui_import_display 1
  ${PROJECT_SOURCE_DIR}/tests/VeltraneUI/ImportCaptureSheet/ImportBounds_display.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneUI/ImportCaptureSheet/ImportCaptureSheet_display.cpp)
veltrane_unity_group(test_ui_newsession 1
  ${PROJECT_SOURCE_DIR}/tests/VeltraneUI/newsession/ClientSearchTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneUI/newsession/MistFormHTTPSTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneUI/newsession/SensorCheckTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneUI/newsession/SensorReadinessTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneUI/newsession/SensorUpdaterTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneUI/newsession/SheetThreadsTest.cpp)
veltrane_unity_group(test_ui_newsession_sheet 1
  ${PROJECT_SOURCE_DIR}/tests/VeltraneUI/newsession/sheet/CheckLinesTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneUI/newsession/sheet/RoamRowsTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneUI/newsession/sheet/SheetRulesTest.cpp)
veltrane_unity_group(test_ui_newsession_sheet_display 1
  ${PROJECT_SOURCE_DIR}/tests/VeltraneUI/newsession/sheet/Checks_display.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneUI/newsession/sheet/Fields_display.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneUI/newsession/sheet/Gallery_display.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneUI/newsession/sheet/MistSheetHTTPS_display.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneUI/newsession/sheet/RoamMenu_display.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneUI/newsession/sheet/Sheet_display.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneUI/newsession/sheet/SitePicker_display.cpp)
veltrane_unity_group(test_ui_newsession_ssh 1
  ${PROJECT_SOURCE_DIR}/tests/VeltraneUI/newsession/KeptRecording_ssh.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneUI/newsession/SensorCheck_ssh.cpp)
veltrane_unity_group(test_ui_overviewpane 1
  ${PROJECT_SOURCE_DIR}/tests/VeltraneUI/OverviewPane/OverviewPane_display.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneUI/OverviewPane/OverviewLatest_display.cpp)
veltrane_unity_group(test_ui_overviewrules 1
  ${PROJECT_SOURCE_DIR}/tests/VeltraneUI/OverviewPane/OverviewRulesTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneUI/OverviewPane/ListeningRulesTest.cpp)
veltrane_unity_group(test_ui_probes 1
  ${PROJECT_SOURCE_DIR}/tests/VeltraneUI/probes/MacRadiosTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneUI/probes/RecentTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneUI/probes/TrafficMeterTest.cpp)
veltrane_unity_group(test_ui_session_view 1
  ${PROJECT_SOURCE_DIR}/tests/VeltraneUI/SessionView/LeaveFlowTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneUI/SessionView/SessionViewTest.cpp)
veltrane_unity_group(test_ui_session_window 1
  ${PROJECT_SOURCE_DIR}/tests/VeltraneUI/SessionWindow/CloseGuardTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneUI/SessionWindow/InUseTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneUI/SessionWindow/OpenRequestsTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneUI/SessionWindow/PanesTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneUI/SessionWindow/SessionCommandsTest.cpp)
veltrane_unity_group(test_ui_settings 1
  ${PROJECT_SOURCE_DIR}/tests/VeltraneUI/SettingsView/SettingsLinesTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneUI/SettingsView/SettingsSensorTest.cpp)
veltrane_unity_group(test_ui_settings 2
  ${PROJECT_SOURCE_DIR}/tests/VeltraneUI/SettingsView/SettingsHTTPSTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneUI/SettingsView/SettingsSensorViewTest.cpp)
veltrane_unity_group(test_ui_sidebar 1
  ${PROJECT_SOURCE_DIR}/tests/VeltraneUI/Sidebar/RenameEndToEndTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneUI/Sidebar/SessionSidebarTest.cpp)
veltrane_unity_group(test_ui_start 1
  ${PROJECT_SOURCE_DIR}/tests/VeltraneUI/StartView/LoadsRecordingsTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneUI/StartView/RecordingMenuTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneUI/StartView/SnapshotRendererTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneUI/StartView/StartFiltersTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneUI/StartView/StartTilesTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneUI/StartView/StartViewTest.cpp)
veltrane_unity_group(test_ui_start_xvfb 1
  ${PROJECT_SOURCE_DIR}/tests/VeltraneUI/StartView/SnapshotRenderer_xvfb.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneUI/StartView/StartView_xvfb.cpp)
veltrane_unity_group(test_ui_store 1
  ${PROJECT_SOURCE_DIR}/tests/VeltraneUI/SessionStore/HeldPortTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneUI/SessionStore/StoreCommandsTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneUI/SessionStore/StoreExportTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneUI/SessionStore/StoreLiveTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneUI/SessionStore/StoreReplayTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneUI/SessionStore/StoreStateTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneUI/SessionStore/StoreThreadsTest.cpp)
veltrane_unity_group(test_ui_store_tshark 1
  ${PROJECT_SOURCE_DIR}/tests/VeltraneUI/SessionStore/StoreLive_tshark.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneUI/SessionStore/StoreRecording_tshark.cpp)
veltrane_unity_group(test_ui_timeaxisrules 1
  ${PROJECT_SOURCE_DIR}/tests/VeltraneUI/TimeAxis/TimeAxisRulesTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneUI/TimeAxis/TimeAxisReadoutTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneUI/TimeAxis/TimeAxisLayoutTest.cpp)
veltrane_unity_group(test_ui_timeline_display 1
  ${PROJECT_SOURCE_DIR}/tests/VeltraneUI/TimelinePane/TimelinePane_display.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneUI/TimelinePane/TimelineSelection_display.cpp)
veltrane_unity_group(test_ui_update_checker 1
  ${PROJECT_SOURCE_DIR}/tests/VeltraneUI/UpdateChecker/UpdateCheckerTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneUI/UpdateChecker/UpdateCheckerFeedTest.cpp)
veltrane_unity_group(test_ui_views 1
  ${PROJECT_SOURCE_DIR}/tests/VeltraneUI/Theme/ColorTablesTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneUI/Theme/PageLayoutTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneUI/Theme/RowWindowTest.cpp)
veltrane_unity_group(test_ui_views_display 1
  ${PROJECT_SOURCE_DIR}/tests/VeltraneUI/Charts/Charts_display.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneUI/ElementOutlineView/ElementOutline_display.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneUI/Theme/Blocks_display.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneUI/Theme/Pages_display.cpp)
veltrane_unity_group(test_ui_views_display 2
  ${PROJECT_SOURCE_DIR}/tests/VeltraneUI/Components/DesktopOpen_display.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneUI/Components/InkText_display.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneUI/Theme/HairlineTable_display.cpp)
veltrane_unity_group(test_ui_views_tshark 1
  ${PROJECT_SOURCE_DIR}/tests/VeltraneUI/Charts/SharedViewsOfRecording_tshark.cpp
  ${PROJECT_SOURCE_DIR}/tests/VeltraneUI/Theme/PageOfRecording_tshark.cpp)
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
veltrane_unity_group(veltrane_testkit 3
  ${PROJECT_SOURCE_DIR}/tests/kit/BoundedChild.cpp
  ${PROJECT_SOURCE_DIR}/tests/kit/Memory.cpp
  ${PROJECT_SOURCE_DIR}/tests/kit/OutsideFiles.cpp)
