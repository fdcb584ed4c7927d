// errors: the one way the interface words a failed call: the sentence the core sent, as it is.
// Store actions own their calls: they word a failure here and hand the sentence to where the
// user sees it (a toast, or the `fail` a panel gives for its own field), so no view catches.
import { errorText } from '../bridge/bridge';

export { errorText };

/** Where an action hands the sentence of its failure. */
export type Fail = (text: string) => void;

/** Runs a call; a failure hands its sentence to `fail` and answers undefined. */
export async function attempt<T>(fail: Fail, job: () => Promise<T>): Promise<T | undefined> {
  try {
    return await job();
  } catch (error) {
    fail(errorText(error));
    return undefined;
  }
}

/** Runs a call that answers nothing; false after its failure went to `fail`. */
export async function tried(fail: Fail, job: () => Promise<unknown>): Promise<boolean> {
  try {
    await job();
    return true;
  } catch (error) {
    fail(errorText(error));
    return false;
  }
}

/** Runs a call whose failure nobody needs to hear (a window that hides itself, a quiet probe). */
export async function quietly<T>(job: () => Promise<T>, otherwise: T): Promise<T> {
  try {
    return await job();
  } catch {
    return otherwise;
  }
}
