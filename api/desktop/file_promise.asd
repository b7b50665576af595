// sprax.desktop.IFilePromise and FilePromiseWrapper: a file whose bytes are
// made on demand, and the wrapper that hands one promise to the native
// clipboard and forwards its data source's events. The wrapper's natives
// (zemplar::FilePromiseWrapperObject, clipboard_objects.cpp) are empty on
// this phone: nothing ever calls its operations. Compiled
// (file_promise_compiled.cpp).

package sprax.desktop {

import sprax.events.ErrorEvent;
import sprax.events.Event;
import sprax.events.HTTPStatusEvent;
import sprax.events.IEventDispatcher;
import sprax.events.IOErrorEvent;
import sprax.events.ProgressEvent;
import sprax.events.SecurityErrorEvent;
import sprax.utils.IDataInput;

public interface IFilePromise {
    function get relativePath():String;
    function get isAsync():Boolean;
    function open():IDataInput;
    function close():void;
    function reportError(e:ErrorEvent):void;
}

[native(cls="FilePromiseWrapperClass", instance="FilePromiseWrapperObject")]
internal class FilePromiseWrapper {
    private var _filePromise:IFilePromise;
    private var _dataSource:IDataInput;

    public function FilePromiseWrapper(promise:IFilePromise);
    public function get filePromise():IFilePromise;

    private function open():IDataInput;
    private function close():void;
    private function reportError(e:ErrorEvent):void;
    private function relativePath():String;
    private function isAsync():Boolean;
    private function registerEventHandlers(dispatcher:IEventDispatcher):void;
    private function unregisterEventHandlers(dispatcher:IEventDispatcher):void;
    private function onDataSourceEvent(event:Event):void;
    private function onDataSourceProgress(event:ProgressEvent):void;
    private function onDataSourceIOError(event:IOErrorEvent):void;
    private function onDataSourceSecurityError(event:SecurityErrorEvent):void;
    private function onHTTPStatus(event:HTTPStatusEvent):void;

    [native] private function nativeInitMethodClosures(open:Function, close:Function, reportError:Function,
                                                       relativePath:Function, isAsync:Function):void;
    [native] private function nativeOnDataSourceEvent(type:String):void;
    [native] private function nativeOnDataSourceProgress(bytesLoaded:int, bytesTotal:int):void;
    [native] private function nativeOnDataSourceIOError(text:String, errorID:int, event:Event):void;
    [native] private function nativeOnDataSourceSecurityError(text:String, errorID:int, event:Event):void;
    [native] private function nativeOnHTTPStatus(status:int, event:Event):void;
}

}
