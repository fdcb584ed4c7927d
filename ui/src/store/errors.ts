// errors: the one way the interface words a failed call: the sentence the core sent, as it is.
// Stores word the failures of the calls they own; the few views that still hand a failure on
// (a panel's own field) reach the same helper here, never the bridge.
export { errorText } from '../bridge/bridge';
