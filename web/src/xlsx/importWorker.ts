// Reads a workbook off the page's main thread: a slow or hostile file costs
// only this worker, which the page ends when it is done with it.
import { readWorkbook, type ReadRequest } from './readWorkbook';

self.onmessage = (event: MessageEvent<ReadRequest>) => {
  void readWorkbook(event.data.source, (message, transfer) => self.postMessage(message, { transfer }));
};
