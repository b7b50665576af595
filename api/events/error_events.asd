// The error event classes of sprax.events: ErrorEvent (over TextEvent, so
// every error event has a text and an error number) and its subclasses.
// Compiled only; instances are TextEvent's native object followed by the
// slots. The constructors of AsyncErrorEvent, SQLErrorEvent and
// UncaughtErrorEvent are error_events.cpp.

package sprax.events {

public class ErrorEvent extends TextEvent {
    public static const ERROR:String = "error";

    private var m_errorID:int;

    [recipe(ctor_pass=4)]
    public function ErrorEvent(type:String, bubbles:Boolean = false, cancelable:Boolean = false, text:String = "",
                               errorID:int = 0);

    [recipe(clone="type bubbles cancelable text errorID")] override public function clone():Event;
    [recipe(call="formatToString ErrorEvent type bubbles cancelable eventPhase text errorID")]
    override public function toString():String;
    [recipe(get=m_errorID)] public function get errorID():int;
}

public class IOErrorEvent extends ErrorEvent {
    public static const IO_ERROR:String = "ioError";
    public static const NETWORK_ERROR:String = "networkError";
    public static const DISK_ERROR:String = "diskError";
    public static const VERIFY_ERROR:String = "verifyError";
    public static const STANDARD_INPUT_IO_ERROR:String = "standardInputIoError";
    public static const STANDARD_OUTPUT_IO_ERROR:String = "standardOutputIoError";
    public static const STANDARD_ERROR_IO_ERROR:String = "standardErrorIoError";

    [recipe(ctor_pass=5)]
    public function IOErrorEvent(type:String, bubbles:Boolean = false, cancelable:Boolean = false, text:String = "",
                                 id:int = 0);

    [recipe(clone="type bubbles cancelable text errorID")] override public function clone():Event;
    [recipe(call="formatToString IOErrorEvent type bubbles cancelable eventPhase text errorID")]
    override public function toString():String;
}

public class SecurityErrorEvent extends ErrorEvent {
    public static const SECURITY_ERROR:String = "securityError";

    [recipe(ctor_pass=5)]
    public function SecurityErrorEvent(type:String, bubbles:Boolean = false, cancelable:Boolean = false,
                                       text:String = "", id:int = 0);

    [recipe(clone="type bubbles cancelable text errorID")] override public function clone():Event;
    [recipe(call="formatToString SecurityErrorEvent type bubbles cancelable eventPhase text errorID")]
    override public function toString():String;
}

public class AsyncErrorEvent extends ErrorEvent {
    public static const ASYNC_ERROR:String = "asyncError";

    public var error:Error;

    public function AsyncErrorEvent(type:String, bubbles:Boolean = false, cancelable:Boolean = false,
                                    text:String = "", error:Error = null);

    [recipe(clone="type bubbles cancelable text error")] override public function clone():Event;
    [recipe(call="formatToString AsyncErrorEvent type bubbles cancelable eventPhase text error errorID")]
    override public function toString():String;
}

// The error is typed Object: sprax.errors.SQLError is not declared yet.
public class SQLErrorEvent extends ErrorEvent {
    public static const ERROR:String = "error";

    private var _error:Object;

    public function SQLErrorEvent(type:String, bubbles:Boolean = false, cancelable:Boolean = false,
                                  error:Object = null);

    [recipe(clone="type bubbles cancelable error")] override public function clone():Event;
    [recipe(call="formatToString SQLErrorEvent type bubbles cancelable error")]
    override public function toString():String;
    [recipe(get=_error)] public function get error():Object;
}

public class UncaughtErrorEvent extends ErrorEvent {
    public static const UNCAUGHT_ERROR:String = "uncaughtError";

    private var _error:*;

    public function UncaughtErrorEvent(type:String = "uncaughtError", bubbles:Boolean = true,
                                       cancelable:Boolean = true, error:* = null);

    [recipe(clone="type bubbles cancelable error")] override public function clone():Event;
    [recipe(call="formatToString UncaughtErrorEvent type bubbles cancelable eventPhase")]
    override public function toString():String;
    [recipe(get=_error)] public function get error():*;
}

}
