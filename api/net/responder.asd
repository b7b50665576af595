// sprax.net.Responder: the two functions an asynchronous call reports to,
// the result function and the status function (either may be null). The
// native half is zemplar::ResponderObject (responder_object.h), which keeps
// the functions in the slots below, remembers the creator's security
// context and calls them; the constructor is compiled
// (responder_object.cpp). The SQL classes read the slots too.

package sprax.net {

[native(cls="ResponderClass", instance="ResponderObject")]
public class Responder {
    private var _result:Function;
    private var _status:Function;

    public function Responder(result:Function, status:Function = null);
    [native] private function ctor(result:Function, status:Function):void;
}

}
