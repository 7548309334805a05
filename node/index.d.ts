/// <reference types="node" />

/** A workbook or template: a path (string or file: URL), or its bytes. */
export type WorkbookInput = string | URL | Uint8Array;

/** Targets or ranges: an array of items, or one string cut at commas as the command line does. */
export type CellList = string | readonly string[];

export interface BytesOptions {
  /**
   * The file name the tool sees a workbook given as bytes under (default "workbook.xlsx").
   * Its extension (.xlsx, .xlsm, .xltx, .xltm, .xlam) decides the content type it is saved with.
   */
  name?: string;
}

export interface CopyOptions extends BytesOptions {
  /** The file name a template given as bytes is read under (default "template.xlsx"). */
  templateName?: string;
}

export type SheetKind = 'worksheet' | 'chart sheet' | 'dialog sheet' | 'macro sheet';
export type SparklineType = 'line' | 'column' | 'stacked';
export type ProblemCode =
  | 'target_empty'
  | 'target_outer_blank'
  | 'target_has_dollar_signs'
  | 'target_not_one_cell'
  | 'range_empty'
  | 'range_outer_blank'
  | 'range_begins_with_equals'
  | 'range_deleted_cells'
  | 'range_no_sheet'
  | 'sheet_name_needs_quotes'
  | 'range_in_another_workbook'
  | 'range_not_on_one_sheet'
  | 'range_not_a_reference'
  | 'range_not_one_row_or_column'
  | 'range_sheet_missing';

/** Something the file format does not allow in a sparkline. */
export interface Problem {
  code: ProblemCode;
  text: string;
}

export interface Sparkline {
  target: string;
  range: string;
  problems: Problem[];
}

export interface SparklineGroup {
  type: SparklineType;
  sparklines: Sparkline[];
}

export interface Sheet {
  name: string;
  kind: SheetKind;
  /** The worksheet's groups in the file's order; other kinds of sheet have none. */
  groups: SparklineGroup[];
}

/** The document of `xlsx-sparkline --list --json`. */
export interface Listing {
  /** The workbook's path as the tool was given it (for bytes, the `name` option). */
  workbook: string;
  sheets: Sheet[];
}

/**
 * A failure of the tool, or of running it. For a failure the tool reports, `message` and
 * `text` are its one line, exactly as the command line prints it, and `status` is 1.
 */
export class XlsxSparklineError extends Error {
  name: 'XlsxSparklineError';
  /** The tool's one line, or what went wrong in running it. */
  readonly text: string;
  /** The tool's exit status; null when it did not start or a signal ended it. */
  readonly status: number | null;
  /** The signal that ended the tool, such as "SIGKILL", or null. */
  readonly signal: NodeJS.Signals | null;
  /** The workbook the call concerned: its path as given, or the file name of its bytes. */
  readonly workbook: string | null;
  /** All the tool wrote on standard output and on standard error. */
  readonly stdout: string;
  readonly stderr: string;
}

/**
 * Adds one group of line sparklines to the worksheet `sheet`: the i-th target cell gets a
 * sparkline of the i-th range. A path is saved in place; bytes resolve to the new workbook's.
 * An array item holding a comma, or an empty array, rejects with a RangeError.
 */
export function add(workbook: string | URL, sheet: string, targets: CellList, ranges: CellList): Promise<void>;
export function add(workbook: Uint8Array, sheet: string, targets: CellList, ranges: CellList,
                    options?: BytesOptions): Promise<Buffer>;

/** The workbook's sheets and their sparkline groups. The workbook is only read. */
export function listGroups(workbook: WorkbookInput, options?: BytesOptions): Promise<Listing>;

/**
 * Copies every group that a worksheet of the template holds and the worksheet of the same name
 * in the workbook lacks. A path resolves to whether it was written (nothing missing, nothing
 * written); bytes resolve to the resulting workbook's bytes.
 */
export function copyGroups(template: WorkbookInput, workbook: string | URL, options?: CopyOptions): Promise<boolean>;
export function copyGroups(template: WorkbookInput, workbook: Uint8Array, options?: CopyOptions): Promise<Buffer>;
